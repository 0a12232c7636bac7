// SPDX-License-Identifier: Apache-2.0
package kvapp;

// A console application: prints what it received and what it sees of the
// launcher, then does what Script says.
public class Console {
    public static void main(String[] args) throws Exception {
        Script script = Script.read();
        Script.say("run " + script.run);
        for (String a : args) Script.say("arg " + a);
        Script.say("args " + args.length);
        Object active;
        try {
            active = Script.api("isActive", new Class<?>[0]);
        } catch (ClassNotFoundException e) {
            active = "absent";
        }
        Script.say("korvane " + active);
        boolean loader = Thread.currentThread().getContextClassLoader() == Console.class.getClassLoader();
        Script.say("context-loader " + (loader ? "app" : "other"));
        Script.say("lib " + kvlib.Greeting.text());
        for (String action : script.actions) Script.act(action);
        Script.say("main returns");
    }
}
