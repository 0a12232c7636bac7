// SPDX-License-Identifier: Apache-2.0
// The launcher's own reading of a jar: its manifest and its entries.
#include <gtest/gtest.h>
#include <unistd.h>

#include "lib/start/javaSyntax.h"
#include "testutil.h"

namespace {

TEST(JarReading, EntriesAndManifestOfTheSampleJar) {
    kt::TempDir tmp;
    const std::string jar = tmp.path() + "/launcher.jar";
    kt::writeFile(jar, kt::readFile(KV_JAR), 0644);
    struct Case {
        const char* name;
        bool held;
    };
    const Case cases[] = {
        {"org/korvane/pravint/launcher/JNIBridge.class", true},
        {"org/korvane/pravint/launcher/InstanceBridge.class", true},
        {"META-INF/MANIFEST.MF", true},
        {"org/korvane/pravint/launcher/Missing.class", false},
        {"org/korvane/pravint/launcher/JNIBridge", false},  // a prefix of a name is not the name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jarHasEntry(jar, c.name), std::optional<bool>(c.held));
    }
    auto manifest = readJarManifest(jar);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifestValue(*manifest, "main-class"), std::optional<std::string>("org.korvane.pravint.launcher.Main"));

    // Read again once the file is another one, not answered from the first reading.
    ASSERT_EQ(unlink(jar.c_str()), 0);
    kt::writeFile(jar, "not a jar", 0644);
    EXPECT_FALSE(readJarManifest(jar));
    EXPECT_FALSE(jarHasEntry(jar, "META-INF/MANIFEST.MF"));
    EXPECT_FALSE(jarHasEntry(tmp.path() + "/missing.jar", "META-INF/MANIFEST.MF"));
}

// Enable-Native-Access is applied as java -jar of that release applies it.
TEST(JarReading, NativeAccessOnlyWhereJavaTakesTheAttribute) {
    const ManifestAttributes manifest{{"Add-Opens", "java.desktop/sun.awt"}, {"Enable-Native-Access", "ALL-UNNAMED"}};
    const std::vector<std::string> opens{"--add-opens=java.desktop/sun.awt=ALL-UNNAMED"};
    std::vector<std::string> both = opens;
    both.push_back("--enable-native-access=ALL-UNNAMED");
    struct Case {
        int feature;
        std::vector<std::string> options;
    };
    const Case cases[] = {{17, opens}, {21, opens}, {22, both}, {25, both}, {0, both}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.feature);
        EXPECT_EQ(manifestVMOptions(manifest, c.feature), c.options);
    }
}

}  // namespace
