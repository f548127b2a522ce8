#pragma once
// The desktop's default programs by type, as the user set them (mimeapps.list, read
// through GIO): which program a type opens with, whether that program is a web browser,
// and the command line that starts it on a file.
//
// A web browser is a program whose entry says so in its categories, or the one that
// opens web pages: handed a file or a folder it shows it as a page or downloads it again,
// which is never what opening it means here.

#include <optional>
#include <string>
#include <vector>

namespace desktop {

struct DefaultProgram {
  std::string id;  // the entry's file name, "org.example.Files.desktop"
  bool web_browser = false;
  // It runs in a terminal (Terminal=true): started without one, it shows nothing.
  bool terminal = false;
  std::string command_line;  // its Exec line, field codes and all
};

// The type of the file or folder ("inode/directory" for a folder); empty when it cannot
// be read.
std::string ContentTypeOfPath(const std::string& path);

// The default program for the type; none when no program is set for it.
std::optional<DefaultProgram> DefaultProgramForType(const std::string& content_type);

// The program's command line filled for the one file or folder (the file codes take its
// path or its file URL, the others go); empty when the line cannot be used.
std::vector<std::string> ProgramArguments(const DefaultProgram& program, const std::string& path);

}  // namespace desktop
