// Starting the report viewer, the document viewer and the editor without waiting for them.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Starts argv[0] (looked for along PATH when it holds no "/") with argv as its arguments and
// the program's environment: no shell, so no argument can change the command. The child is
// reaped by a waiter thread when it ends. Returns its process id, or -1 when it could not be
// started (also for an empty argv or program name).
pid_t StartProgram(const std::vector<std::string>& argv);

// Starts program with file as its one argument (StartProgram).
pid_t StartViewer(const std::string& program, const std::string& file);

// A file name as an argument that no program takes for an option: "./" before one that begins
// with "-" or "+".
std::string FileArgument(const std::string& file);

// The command line of the user's editor opened at line of file: $VISUAL, else $EDITOR, split
// at blanks into the program and its own arguments (no shell, no quotes), then "+LINE" (when
// line is not 0) and the file. Empty when neither variable names a program.
std::vector<std::string> EditorCommand(const std::string& file, unsigned long line);
