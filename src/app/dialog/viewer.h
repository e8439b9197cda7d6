// Starting the report viewer without waiting for it.
#pragma once

#include <sys/types.h>

#include <string>

// Starts program (looked for along PATH when it holds no "/"; no shell) with file as its one
// argument and the program's environment. The child is reaped by a waiter thread when it ends.
// Returns the child's process id, or -1 when it could not be started.
pid_t StartViewer(const std::string& program, const std::string& file);
