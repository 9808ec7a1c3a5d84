// ConfigBlock building with libdeflate, and the reverse (raw DEFLATE through
// zlib) for --info.
#include "config_block.h"

#include "deflate_codec.h"
#include "state/sfx_record.h"
#include "tool_error.h"
#include "tools/rawdeflate/raw_deflate.h"

namespace mksfx {

namespace {

// Builds and takes apart the configuration block, a run of NUL-terminated strings that may be
// followed by a marker and an icon. ConfigBlockContent checks the texts and lays them out, and
// BuildConfigBlock compresses that result. ParseConfigBlock inflates a block and reads the strings
// back in the same order, so the two sides must change together. Nothing in the block says whether
// a title is present; the reader has to be told.
constexpr size_t kIconHeaderSize = 6;
constexpr size_t kIconEntrySize = 16;
constexpr uint16_t kIconType = 1;
// --info reads blocks it did not write; this bounds what it inflates.
constexpr size_t kParseLimit = 1 << 20;

void CheckText(const std::string& text, size_t max, const char* option, const std::string& file) {
  if (text.size() > max) {
    Fail(file, std::string(option) + " text is " + std::to_string(text.size()) +
                   " bytes; the stub takes at most " + std::to_string(max) + " bytes");
  }
  if (text.find('\0') != std::string::npos) Fail(file, std::string(option) + " text holds a NUL");
}

void PutString(Bytes& out, const std::string& s) {
  AppendBytes(out, s.data(), s.size());
  out.push_back(0);
}

}  // namespace

// Looks back at the input, not at the output, so text already in CR LF form comes out unchanged:
// "a\nb\r\n" becomes "a\r\nb\r\n".
std::string ToCrLf(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

void CheckIconFile(const Bytes& icon, const std::string& file) {
  // The length test comes first because the reads after it need those 6 bytes. The directory must
  // fit whole: 2 images need 6 + 16 * 2 = 38 bytes.
  if (icon.size() < kIconHeaderSize || GetLe16(&icon[0]) != 0 || GetLe16(&icon[2]) != kIconType ||
      GetLe16(&icon[4]) == 0 ||
      icon.size() < kIconHeaderSize + kIconEntrySize * GetLe16(&icon[4])) {
    Fail(file, "not an icon file (.ico)");
  }
}

Bytes ConfigBlockContent(const ConfigTexts& t, const std::string& file) {
  CheckText(t.about, CONFIG_ABOUT_MAX, "--about", file);
  CheckText(t.command, CONFIG_COMMAND_MAX, "--command", file);
  CheckText(t.description, CONFIG_DESCRIPTION_MAX, "--description", file);
  if (t.has_title) CheckText(t.title, CONFIG_TITLE_MAX, "--title", file);
  Bytes content;
  PutString(content, t.about);
  PutString(content, t.command);
  PutString(content, t.note);
  PutString(content, t.description);
  // Without a title nothing is written, not even a lone NUL; an empty title with has_title set
  // still writes its NUL.
  if (t.has_title) PutString(content, t.title);
  if (t.has_icon) {
    AppendLe16(content, ICON_MARKER);
    AppendBytes(content, t.icon.data(), t.icon.size());
  }
  if (content.size() > CONFIG_MAX_INFLATED) {
    Fail(file, "configuration block is " + std::to_string(content.size()) +
                   " bytes inflated, more than the stub's limit of " +
                   std::to_string(CONFIG_MAX_INFLATED) + " inflated bytes");
  }
  return content;
}

Bytes BuildConfigBlock(const ConfigTexts& texts, const std::string& file) {
  Bytes content = ConfigBlockContent(texts, file);
  // DeflateStream is used rather than DeflateBytes, which returns nothing when the result would
  // not shrink; the block must be a DEFLATE stream even then.
  Bytes out = DeflateStream(content.data(), content.size(), kMaxLevel);
  if (out.size() > CONFIG_MAX_COMPRESSED) {
    Fail(file, "configuration block is " + std::to_string(out.size()) +
                   " bytes compressed, more than the stub's limit of " +
                   std::to_string(CONFIG_MAX_COMPRESSED) + " compressed bytes");
  }
  return out;
}

ConfigTexts ParseConfigBlock(const Bytes& compressed, bool has_title, const std::string& file) {
  rawdeflate::Outcome outcome;
  Bytes content = rawdeflate::Expand(compressed.data(), compressed.size(), kParseLimit, &outcome);
  if (!outcome.ended) Fail(file, "configuration block does not inflate");
  ConfigTexts t;
  size_t at = 0;
  // Reads one string at `at` and steps past its NUL: content "ab", NUL, "c", NUL moves `at` from 0
  // to 3, then to 5. The end check comes before content[at] is touched, so a missing string fails
  // instead of reading outside the buffer.
  auto next = [&](std::string* s) {
    size_t nul = at;
    while (nul < content.size() && content[nul] != 0) ++nul;
    if (nul == content.size()) Fail(file, "configuration block ends inside a string");
    s->assign(reinterpret_cast<const char*>(&content[at]), nul - at);
    at = nul + 1;
  };
  next(&t.about);
  next(&t.command);
  next(&t.note);
  next(&t.description);
  t.has_title = has_title;
  if (has_title) next(&t.title);
  // The size test guards the two-byte read. Bytes left over that do not start with the marker are
  // ignored, and has_icon stays false.
  if (at + 2 <= content.size() && GetLe16(&content[at]) == ICON_MARKER) {
    t.has_icon = true;
    t.icon.assign(content.begin() + static_cast<long>(at + 2), content.end());
  }
  return t;
}

}  // namespace mksfx
