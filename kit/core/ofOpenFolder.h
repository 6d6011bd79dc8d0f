#pragma once
// Shows a folder in the desktop's file browser.
#include <string>

// Opens the folder at absolutePath with the desktop's opener, xdg-open, found on PATH and
// started without a shell, the path its one argument. Returns at once: the opener is reaped
// by a waiter thread of its own, and it may outlive the program (it hands over to the file
// browser). False, after one line in the log (also put in errorText when given), when the
// path is not absolute, is not a folder, or no opener can be found or started; what the
// opener does with the path afterwards is not reported.
bool ofOpenFolder(const std::string& absolutePath, std::string* errorText = nullptr);
