// The Windows package's resources (pe_resources.h).  A resource tree has
// three levels of directories (type, id, language) over data entries; each
// directory is 16 bytes and 8 per entry, ids in ascending order; the data
// entries give each resource's RVA and size.  Only numbered resources occur
// in the stub, and only those are taken.
#include "pe_resources.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

#include "format/pe_format.h"
#include "tool_error.h"

namespace mksfx {

namespace {

constexpr uint16_t kTypeIcon = 3;
constexpr uint16_t kTypeGroupIcon = 14;
constexpr uint16_t kTypeVersion = 16;
constexpr uint32_t kSubdirectory = 0x80000000;
constexpr uint32_t kSectionReadData = 0x40000040;  // initialised data, readable
constexpr size_t kDirectoryResource = 2;
constexpr size_t kSectionHeaderSize = 40;

using Key = std::tuple<uint16_t, uint16_t, uint16_t>;  // type, id, language
using Resources = std::map<Key, Bytes>;

struct Image {
  size_t optional = 0;
  size_t sections = 0;  // the section table's offset
  uint16_t count = 0;
  bool wide = false;
  size_t directories() const { return optional + (wide ? 112 : 96); }
};

[[noreturn]] void Bad(const std::string& file, const std::string& what) {
  Fail(file, "cannot set the package's resources: " + what);
}

Image ReadImage(const Bytes& stub, const std::string& file) {
  if (FindPeSigningFields(stub.data(), stub.size()).checksum_at == 0) Bad(file, "no PE image");
  Image image;
  const size_t pe = GetLe32(&stub[PE_NEW_HEADER_POINTER]);
  image.count = GetLe16(&stub[pe + 6]);
  image.optional = pe + PE_SIGNATURE_SIZE + PE_FILE_HEADER_SIZE;
  image.wide = GetLe16(&stub[image.optional]) == PE_MAGIC_64;
  image.sections = image.optional + GetLe16(&stub[pe + 20]);
  if (image.sections + kSectionHeaderSize * (image.count + 1u) > stub.size())
    Bad(file, "the section table runs past the image");
  return image;
}

// The file offset of an RVA, through the section that holds it.
size_t FileOffset(const Bytes& stub, const Image& image, uint32_t rva, uint32_t size,
                  const std::string& file) {
  for (uint16_t i = 0; i < image.count; ++i) {
    const uint8_t* s = &stub[image.sections + kSectionHeaderSize * i];
    const uint32_t va = GetLe32(s + 12), raw_size = GetLe32(s + 16), raw = GetLe32(s + 20);
    if (rva >= va && rva - va <= raw_size && size <= raw_size - (rva - va) &&
        raw + raw_size <= stub.size()) {
      return raw + (rva - va);
    }
  }
  Bad(file, "a resource lies outside every section");
}

// Reads the tree at `root` (the resource section's file offset, at RVA
// `base`) into `out`.
void ReadTree(const Bytes& stub, const Image& image, size_t root, uint32_t base, size_t at,
              int level, Key key, Resources& out, const std::string& file) {
  if (at + 16 > stub.size() || level > 2) Bad(file, "a damaged resource directory");
  const uint16_t named = GetLe16(&stub[at + 12]);
  const uint16_t ids = GetLe16(&stub[at + 14]);
  if (named != 0) Bad(file, "the stub has named resources");
  for (uint16_t i = 0; i < ids; ++i) {
    const size_t entry = at + 16 + 8 * i;
    if (entry + 8 > stub.size()) Bad(file, "a damaged resource directory");
    const uint16_t id = static_cast<uint16_t>(GetLe32(&stub[entry]));
    const uint32_t target = GetLe32(&stub[entry + 4]);
    Key next = key;
    (level == 0 ? std::get<0>(next) : level == 1 ? std::get<1>(next) : std::get<2>(next)) = id;
    if (target & kSubdirectory) {
      ReadTree(stub, image, root, base, root + (target & ~kSubdirectory), level + 1, next, out,
               file);
      continue;
    }
    const size_t data = root + target;
    if (level != 2 || data + 16 > stub.size()) Bad(file, "a damaged resource entry");
    const uint32_t rva = GetLe32(&stub[data]), size = GetLe32(&stub[data + 4]);
    const size_t offset = FileOffset(stub, image, rva, size, file);
    out[next] = Bytes(stub.begin() + static_cast<long>(offset),
                      stub.begin() + static_cast<long>(offset + size));
  }
}

uint16_t LanguageOf(const Resources& resources, uint16_t type) {
  for (const auto& [key, bytes] : resources)
    if (std::get<0>(key) == type) return std::get<2>(key);
  return 0x0409;
}

void Remove(Resources& resources, uint16_t type) {
  std::erase_if(resources, [type](const auto& item) { return std::get<0>(item.first) == type; });
}

// The icon file's images as RT_ICON resources 1..n and their RT_GROUP_ICON.
void SetIcon(Resources& resources, const Bytes& icon, const std::string& icon_file) {
  const uint16_t language = LanguageOf(resources, kTypeGroupIcon);
  Remove(resources, kTypeIcon);
  Remove(resources, kTypeGroupIcon);
  Bytes group;
  AppendLe16(group, 0);
  AppendLe16(group, 1);
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (icon.size() >= 24 && std::memcmp(icon.data(), kPng, 8) == 0) {
    const uint32_t width = (icon[16] << 24) | (icon[17] << 16) | (icon[18] << 8) | icon[19];
    const uint32_t height = (icon[20] << 24) | (icon[21] << 16) | (icon[22] << 8) | icon[23];
    if (width == 0 || width > 256 || height == 0 || height > 256)
      Bad(icon_file, "a PNG icon is at most 256x256");
    AppendLe16(group, 1);
    group.push_back(static_cast<uint8_t>(width & 0xFF));
    group.push_back(static_cast<uint8_t>(height & 0xFF));
    group.insert(group.end(), {0, 0});
    AppendLe16(group, 1);
    AppendLe16(group, 32);
    AppendLe32(group, static_cast<uint32_t>(icon.size()));
    AppendLe16(group, 1);
    resources[{kTypeIcon, 1, language}] = icon;
  } else {
    if (icon.size() < 6 || GetLe16(&icon[2]) != 1) Bad(icon_file, "not an icon file");
    const uint16_t count = GetLe16(&icon[4]);
    if (count == 0 || 6 + 16u * count > icon.size()) Bad(icon_file, "a damaged icon directory");
    AppendLe16(group, count);
    for (uint16_t i = 0; i < count; ++i) {
      const uint8_t* e = &icon[6 + 16 * i];
      const uint32_t size = GetLe32(e + 8), offset = GetLe32(e + 12);
      if (offset > icon.size() || size > icon.size() - offset)
        Bad(icon_file, "an icon image runs past the file");
      group.insert(group.end(), e, e + 12);  // sizes, colours, planes, bits, bytes
      AppendLe16(group, static_cast<uint16_t>(i + 1));
      resources[{kTypeIcon, static_cast<uint16_t>(i + 1), language}] =
          Bytes(icon.begin() + offset, icon.begin() + offset + size);
    }
  }
  resources[{kTypeGroupIcon, 1, language}] = group;
}

// One node of a version resource: length, value length, type, the key in
// UTF-16 with its NUL, padding to 4, the value, padding, the children.
void Pad4(Bytes& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

void AppendUtf16(Bytes& out, const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    uint32_t c = static_cast<uint8_t>(text[i]);
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    c &= more == 0 ? 0x7F : (0x3F >> more);
    for (++i; more > 0 && i < text.size(); --more, ++i)
      c = (c << 6) | (static_cast<uint8_t>(text[i]) & 0x3F);
    if (c >= 0x10000) {
      AppendLe16(out, static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
      AppendLe16(out, static_cast<uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      AppendLe16(out, static_cast<uint16_t>(c));
    }
  }
  AppendLe16(out, 0);
}

Bytes Node(const std::string& key, const Bytes& value, uint16_t value_length, uint16_t text,
           const std::vector<Bytes>& children) {
  Bytes node(6, 0);
  AppendUtf16(node, key);
  Pad4(node);
  node.insert(node.end(), value.begin(), value.end());
  for (const Bytes& child : children) {
    Pad4(node);
    node.insert(node.end(), child.begin(), child.end());
  }
  PutLe16(&node[0], static_cast<uint16_t>(node.size()));
  PutLe16(&node[2], value_length);
  PutLe16(&node[4], text);
  return node;
}

Bytes StringNode(const std::string& key, const std::string& value) {
  Bytes text;
  AppendUtf16(text, value);
  return Node(key, text, static_cast<uint16_t>(text.size() / 2), 1, {});
}

// "1.2.3" as four 16-bit numbers.
void VersionNumbers(const std::string& text, uint16_t numbers[4]) {
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    numbers[i] = 0;
    if (at > text.size()) continue;
    size_t end = text.find('.', at);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(at, end - at);
    if (part.empty() || part.size() > 5 || part.find_first_not_of("0123456789") != part.npos ||
        std::stoul(part) > 0xFFFF) {
      Fail(text, "--product-version takes up to four numbers of 0 to 65535, as 1.2.3.4");
    }
    numbers[i] = static_cast<uint16_t>(std::stoul(part));
    at = end + 1;
  }
  if (at <= text.size()) Fail(text, "--product-version takes up to four numbers, as 1.2.3.4");
}

Bytes VersionResource(const VersionTexts& v, const std::string& out_name) {
  uint16_t n[4];
  VersionNumbers(v.product_version, n);
  Bytes fixed;
  for (uint32_t word : {0xFEEF04BDu, 0x00010000u, (uint32_t{n[0]} << 16) | n[1],
                        (uint32_t{n[2]} << 16) | n[3], (uint32_t{n[0]} << 16) | n[1],
                        (uint32_t{n[2]} << 16) | n[3], 0x3Fu, 0u, 0x00040004u, 1u, 0u, 0u, 0u})
    AppendLe32(fixed, word);
  const std::string version = std::to_string(n[0]) + "." + std::to_string(n[1]) + "." +
                              std::to_string(n[2]) + "." + std::to_string(n[3]);
  std::vector<Bytes> strings;
  if (!v.company.empty()) strings.push_back(StringNode("CompanyName", v.company));
  strings.push_back(StringNode("FileDescription", v.description));
  strings.push_back(StringNode("FileVersion", version));
  strings.push_back(StringNode("OriginalFilename", out_name));
  strings.push_back(StringNode("ProductName", v.product_name));
  strings.push_back(StringNode("ProductVersion", version));
  Bytes translation;
  AppendLe32(translation, 0x04B00409);  // US English, UTF-16
  const Bytes table = Node("040904B0", {}, 0, 1, strings);
  return Node("VS_VERSION_INFO", fixed, static_cast<uint16_t>(fixed.size()), 0,
              {Node("StringFileInfo", {}, 0, 1, {table}),
               Node("VarFileInfo", {}, 0, 1, {Node("Translation", translation, 4, 0, {})})});
}

// The tree at RVA `base`: directories, then data entries, then the data.
Bytes WriteTree(const Resources& resources, uint32_t base) {
  std::map<uint16_t, std::map<uint16_t, std::map<uint16_t, const Bytes*>>> tree;
  for (const auto& [key, bytes] : resources)
    tree[std::get<0>(key)][std::get<1>(key)][std::get<2>(key)] = &bytes;
  auto directory_size = [](size_t entries) { return 16 + 8 * entries; };
  size_t directories = directory_size(tree.size());
  for (const auto& [type, ids] : tree) {
    directories += directory_size(ids.size());
    for (const auto& [id, languages] : ids) directories += directory_size(languages.size());
  }
  Bytes out(directories + 16 * resources.size(), 0);
  size_t next_directory = 0, next_entry = directories;
  auto open_directory = [&](size_t entries) {
    const size_t at = next_directory;
    PutLe16(&out[at + 14], static_cast<uint16_t>(entries));
    next_directory += directory_size(entries);
    return at;
  };
  const size_t root = open_directory(tree.size());
  size_t t = 0;
  for (const auto& [type, ids] : tree) {
    const size_t type_dir = open_directory(ids.size());
    PutLe32(&out[root + 16 + 8 * t], type);
    PutLe32(&out[root + 20 + 8 * t++], kSubdirectory | static_cast<uint32_t>(type_dir));
    size_t i = 0;
    for (const auto& [id, languages] : ids) {
      const size_t id_dir = open_directory(languages.size());
      PutLe32(&out[type_dir + 16 + 8 * i], id);
      PutLe32(&out[type_dir + 20 + 8 * i++], kSubdirectory | static_cast<uint32_t>(id_dir));
      size_t l = 0;
      for (const auto& [language, bytes] : languages) {
        PutLe32(&out[id_dir + 16 + 8 * l], language);
        PutLe32(&out[id_dir + 20 + 8 * l++], static_cast<uint32_t>(next_entry));
        while (out.size() % 8 != 0) out.push_back(0);
        PutLe32(&out[next_entry], base + static_cast<uint32_t>(out.size()));
        PutLe32(&out[next_entry + 4], static_cast<uint32_t>(bytes->size()));
        next_entry += 16;
        out.insert(out.end(), bytes->begin(), bytes->end());
      }
    }
  }
  return out;
}

uint32_t AlignUp(uint64_t value, uint32_t alignment) {
  return static_cast<uint32_t>((value + alignment - 1) / alignment * alignment);
}

// Appends `data` as a new section and points the resource directory at it.
void AppendResourceSection(Bytes& stub, const Image& image, const std::string& file,
                           const Resources& resources) {
  const uint32_t section_alignment = GetLe32(&stub[image.optional + 32]);
  const uint32_t file_alignment = GetLe32(&stub[image.optional + 36]);
  const uint32_t headers = GetLe32(&stub[image.optional + 60]);
  const size_t header_at = image.sections + kSectionHeaderSize * image.count;
  if (header_at + kSectionHeaderSize > headers ||
      std::any_of(stub.begin() + static_cast<long>(header_at),
                  stub.begin() + static_cast<long>(header_at + kSectionHeaderSize),
                  [](uint8_t b) { return b != 0; })) {
    Bad(file, "no room for another section header");
  }
  uint64_t image_end = 0;
  for (uint16_t i = 0; i < image.count; ++i) {
    const uint8_t* s = &stub[image.sections + kSectionHeaderSize * i];
    image_end = std::max<uint64_t>(
        image_end, uint64_t{GetLe32(s + 12)} + std::max(GetLe32(s + 8), GetLe32(s + 16)));
  }
  const uint32_t va = AlignUp(image_end, section_alignment);
  const Bytes data = WriteTree(resources, va);
  const uint32_t raw = AlignUp(stub.size(), file_alignment);
  const uint32_t raw_size = AlignUp(data.size(), file_alignment);
  stub.resize(raw, 0);
  stub.insert(stub.end(), data.begin(), data.end());
  stub.resize(raw + raw_size, 0);
  // Tools that look for the resources by the section's name find the new
  // ones; the old section keeps its bytes under another name.
  constexpr uint8_t kResources[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
  constexpr uint8_t kOldResources[8] = {'.', 'o', 'l', 'd', 'r', 's', 'r', 'c'};
  for (uint16_t i = 0; i < image.count; ++i) {
    uint8_t* old = &stub[image.sections + kSectionHeaderSize * i];
    if (std::memcmp(old, kResources, 8) == 0) std::memcpy(old, kOldResources, 8);
  }
  uint8_t* s = &stub[header_at];
  std::memcpy(s, kResources, 8);
  PutLe32(s + 8, static_cast<uint32_t>(data.size()));
  PutLe32(s + 12, va);
  PutLe32(s + 16, raw_size);
  PutLe32(s + 20, raw);
  PutLe32(s + 36, kSectionReadData);
  const size_t pe = GetLe32(&stub[PE_NEW_HEADER_POINTER]);
  PutLe16(&stub[pe + 6], static_cast<uint16_t>(image.count + 1));
  PutLe32(&stub[image.optional + 56], AlignUp(uint64_t{va} + data.size(), section_alignment));
  const size_t directory = image.directories() + kDirectoryResource * PE_DIRECTORY_SIZE;
  PutLe32(&stub[directory], va);
  PutLe32(&stub[directory + 4], static_cast<uint32_t>(data.size()));
}

}  // namespace

void SetPackageResources(Bytes& stub, const std::string& file, const Bytes& icon,
                         const std::string& icon_file, VersionTexts version,
                         const std::string& title, const std::string& out_name) {
  const Image image = ReadImage(stub, file);
  const size_t directory = image.directories() + kDirectoryResource * PE_DIRECTORY_SIZE;
  const uint32_t rva = GetLe32(&stub[directory]), size = GetLe32(&stub[directory + 4]);
  Resources resources;
  if (rva != 0) {
    const size_t root = FileOffset(stub, image, rva, size, file);
    ReadTree(stub, image, root, rva, root, 0, Key{}, resources, file);
  }
  if (!icon.empty()) SetIcon(resources, icon, icon_file);
  const size_t dot = out_name.rfind('.');
  if (version.product_name.empty())
    version.product_name = !title.empty() ? title : out_name.substr(0, dot);
  if (version.product_version.empty()) version.product_version = "1.0.0.0";
  if (version.description.empty()) version.description = version.product_name + " setup";
  const uint16_t language = LanguageOf(resources, kTypeVersion);
  Remove(resources, kTypeVersion);
  resources[{kTypeVersion, 1, language}] = VersionResource(version, out_name);
  AppendResourceSection(stub, image, file, resources);
}

}  // namespace mksfx
