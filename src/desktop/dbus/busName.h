// SPDX-License-Identifier: Apache-2.0
// The instance's well-known bus name, on both sides of a hand-over: from the
// installation's application id when it has one, else from the official name.
#pragma once

#include <string>

// A bus name made of the id: every element kept to letters, digits and '_'
// (anything else, '-' included, becomes '_'; an element that would start with
// a digit or be empty gets a leading '_'), at most 255 bytes. Empty when the
// id has fewer than two elements of its own.
std::string busNameOfAppId(const char* appId);
// busNameOfAppId(appId) when that gives a name, else org.korvane.zyt.<name>.
std::string instanceBusName(const char* officialName, const char* appId);

constexpr const char* GDBUS_SERVICE = "org.korvane.zyt";
constexpr const char* GDBUS_OBJECT = "/org/korvane/zyt";
constexpr const char* GDBUS_INTERFACE = "org.korvane.zyt";

// The well-known name for an official name: prefix, dot, name with every
// disallowed byte replaced by '_'.
std::string gdbusBusName(const char* officialName);
// The object path of org.freedesktop.Application for a bus name: '.' becomes
// '/', '-' becomes '_'.
std::string applicationObjectPath(const std::string& busName);
