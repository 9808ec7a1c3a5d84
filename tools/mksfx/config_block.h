// The package's configuration block: About text, command, a fixed note, the
// description, an optional title and an optional icon file, as one raw DEFLATE
// stream.
#pragma once

#include <string>

#include "bytes.h"

namespace mksfx {

struct ConfigTexts {
  std::string about;
  std::string command;
  std::string note;  // the third string, which the stub passes over
  std::string description;
  bool has_title = false;
  std::string title;
  bool has_icon = false;
  Bytes icon;
};

// The fixed third string the tool writes.
inline constexpr const char kConfigNote[] = "Corvane Self-Extractor package";

// Line feeds not already preceded by a carriage return become CR LF.
std::string ToCrLf(const std::string& text);

// The inflated block, checked against the stub's text buffers and the block's
// inflated limit; errors name `file`.
Bytes ConfigBlockContent(const ConfigTexts& texts, const std::string& file);
// The compressed block, checked against both limits.
Bytes BuildConfigBlock(const ConfigTexts& texts, const std::string& file);

// Inflates a block and takes it apart the way the stub does.
ConfigTexts ParseConfigBlock(const Bytes& compressed, bool has_title, const std::string& file);

// Checks that the bytes are a Windows icon file (header and directory).
void CheckIconFile(const Bytes& icon, const std::string& file);

}  // namespace mksfx
