// SPDX-License-Identifier: Apache-2.0
// Stand-in for a running instance of the Java application on the session
// bus: owns a well-known name, answers Ping (libdbus does that by itself) and
// "FileOpen" on /org/korvane/zyt, and appends the files it receives to a
// record file, one per line.
//
//   dbus_instance BUSNAME RECORD [--fail] [--after FILE]
//     --fail        answer every "FileOpen" with an error
//     --after FILE  take the name only once FILE exists
// Prints "owned" once the name is held and "fileopen <count>" after each
// call (the record is written before that line).
#include <dbus/dbus.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char* recordPath = nullptr;
bool refuse = false;

bool appendRecord(const std::string& text) {
    int fd = open(recordPath, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return false;
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

DBusHandlerResult onMessage(DBusConnection* conn, DBusMessage* msg, void*) {
    if (!dbus_message_is_method_call(msg, "org.korvane.zyt", "FileOpen")) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    std::string lines;
    int count = 0;
    bool wellFormed = false;
    DBusMessageIter args;
    if (dbus_message_iter_init(msg, &args) && dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_ARRAY &&
        dbus_message_iter_get_element_type(&args) == DBUS_TYPE_STRING) {
        wellFormed = true;
        DBusMessageIter item;
        dbus_message_iter_recurse(&args, &item);
        while (dbus_message_iter_get_arg_type(&item) == DBUS_TYPE_STRING) {
            const char* file = nullptr;
            dbus_message_iter_get_basic(&item, &file);
            lines += std::string(file) + "\n";
            ++count;
            dbus_message_iter_next(&item);
        }
        wellFormed = !dbus_message_iter_next(&args);
    }
    DBusMessage* reply;
    if (!wellFormed) {
        reply = dbus_message_new_error(msg, DBUS_ERROR_INVALID_ARGS, "FileOpen takes one array of strings");
    } else if (refuse) {
        reply = dbus_message_new_error(msg, "org.korvane.zyt.Error.Refused", "told to refuse");
    } else {
        reply = dbus_message_new_method_return(msg);
    }
    if (wellFormed && !refuse) appendRecord(lines);
    if (reply) {
        dbus_connection_send(conn, reply, nullptr);
        dbus_message_unref(reply);
    }
    printf("fileopen %d%s\n", count, !wellFormed ? " malformed" : refuse ? " refused" : "");
    fflush(stdout);
    return DBUS_HANDLER_RESULT_HANDLED;
}

bool exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: dbus_instance BUSNAME RECORD [--fail] [--after FILE]\n");
        return 64;
    }
    const char* busName = argv[1];
    recordPath = argv[2];
    const char* after = nullptr;
    for (int i = 3; i < argc; ++i) {
        if (strcmp(argv[i], "--fail") == 0) refuse = true;
        else if (strcmp(argv[i], "--after") == 0 && i + 1 < argc) after = argv[++i];
        else return 64;
    }

    DBusError error;
    dbus_error_init(&error);
    DBusConnection* conn = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (!conn) {
        fprintf(stderr, "dbus_instance: no session bus: %s\n", error.message);
        return 1;
    }
    dbus_connection_set_exit_on_disconnect(conn, FALSE);
    static const DBusObjectPathVTable vtable = {nullptr, onMessage, nullptr, nullptr, nullptr, nullptr};
    if (!dbus_connection_register_object_path(conn, "/org/korvane/zyt", &vtable, nullptr)) return 1;

    const struct timespec step = {0, 50000000};
    while (after && !exists(after)) nanosleep(&step, nullptr);

    int owned = dbus_bus_request_name(conn, busName, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error);
    if (owned != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        fprintf(stderr, "dbus_instance: cannot own %s: %s\n", busName, error.message ? error.message : "");
        return 1;
    }
    printf("owned\n");
    fflush(stdout);
    while (dbus_connection_read_write_dispatch(conn, -1)) {
    }
    return 0;
}
