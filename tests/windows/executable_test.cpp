// The built executable as Windows reads it: its PE header, manifest, version resource and icon
// group, read back through the system's own resource functions.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

// A path that can't be opened gives an empty vector, not an error, so callers check the size
// before reading. Binary mode matters: text mode would turn CR LF into LF and stop at byte 0x1A,
// and the PNG signature holds both.
std::vector<unsigned char> file_bytes(const wchar_t* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The program loaded for its resources only.
class Resources {
 public:
  // Loading as data maps the file without running its entry point or resolving its imports. A
  // failed load leaves module_ null, which the tests assert against before they read anything.
  Resources()
      : module_(LoadLibraryExW(CORVEL_PROGRAM, nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~Resources() {
    if (module_) FreeLibrary(module_);
  }
  // A copy would free the same module a second time.
  Resources(const Resources&) = delete;
  Resources& operator=(const Resources&) = delete;

  HMODULE module() const { return module_; }

  // The bytes of one resource, or nothing.
  std::vector<unsigned char> bytes(LPCWSTR type, LPCWSTR name) const {
    // FindResourceW takes the name before the type, the reverse of this method's own order.
    HRSRC found = FindResourceW(module_, name, type);
    if (found == nullptr) return {};
    HGLOBAL loaded = LoadResource(module_, found);
    // The pointer leads into the mapped module and is never freed by the caller. The bytes are
    // copied out, so the result may outlive this object.
    const auto* data = static_cast<const unsigned char*>(LockResource(loaded));
    return {data, data + SizeofResource(module_, found)};
  }

  // Lists the resources of one type, a numeric id n written as "#n"; a type with no resources
  // gives an empty list. The callback must convert to a plain function pointer, so it captures
  // nothing and receives the vector through the LONG_PTR argument.
  std::vector<std::wstring> names(LPCWSTR type) const {
    std::vector<std::wstring> found;
    EnumResourceNamesW(
        module_, type,
        [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR list) -> BOOL {
          auto* names = reinterpret_cast<std::vector<std::wstring>*>(list);
          // For a numeric id the pointer value is the number itself and must not be read as a
          // string: id 1 becomes "#1".
          names->push_back(IS_INTRESOURCE(name)
                               ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name))
                               : std::wstring(name));
          // FALSE would end the enumeration after the first name and hide any extra resource.
          return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&found));
    return found;
  }

 private:
  HMODULE module_;
};

#pragma pack(push, 2)
// Two-byte packing makes this 4 + 4 + 4 + 2 = 14 bytes, as stored; default alignment would pad it
// to 16 and misread each entry after the first.
struct IconGroupEntry {  // GRPICONDIRENTRY
  BYTE width, height, colors, reserved;
  WORD planes, bit_count;
  DWORD bytes;
  // Number of the RT_ICON resource that holds the image, where the file's entry has an offset
  // instead.
  WORD id;
};
struct IconFileEntry {  // ICONDIRENTRY of an .ico file
  BYTE width, height, colors, reserved;
  WORD planes, bit_count;
  DWORD bytes;
  DWORD offset;
};
#pragma pack(pop)

TEST(Executable, IsAGuiProgramWithAOneMebibyteMainStack) {
  std::vector<unsigned char> image = file_bytes(CORVEL_PROGRAM);
  ASSERT_GT(image.size(), sizeof(IMAGE_DOS_HEADER));
  IMAGE_DOS_HEADER dos;
  std::memcpy(&dos, image.data(), sizeof(dos));
  ASSERT_EQ(dos.e_magic, IMAGE_DOS_SIGNATURE);
  IMAGE_NT_HEADERS64 nt;
  ASSERT_GE(image.size(), static_cast<std::size_t>(dos.e_lfanew) + sizeof(nt));
  // The signature and file header lie at the same place in 32-bit and 64-bit images, so the
  // machine check below is valid even though the 64-bit layout is assumed here.
  std::memcpy(&nt, image.data() + dos.e_lfanew, sizeof(nt));
  ASSERT_EQ(nt.Signature, IMAGE_NT_SIGNATURE);
  EXPECT_EQ(nt.FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
  EXPECT_EQ(nt.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
  EXPECT_EQ(nt.OptionalHeader.SizeOfStackReserve, 1048576u);
}

TEST(Executable, ItsManifestAsksForCommonControls6AndPerMonitorDpiAwareness) {
  Resources program;
  ASSERT_NE(program.module(), nullptr);
  // Exactly one manifest, with id 1, the id Windows uses for a program's manifest when it creates
  // the process.
  EXPECT_EQ(program.names(RT_MANIFEST), std::vector<std::wstring>{L"#1"});
  std::vector<unsigned char> bytes = program.bytes(RT_MANIFEST, MAKEINTRESOURCEW(1));
  std::string manifest(bytes.begin(), bytes.end());

  // Counts exact text, so a duplicated element fails like a missing one, and so does a change of
  // spacing or quoting.
  const auto count = [&](const std::string& text) {
    std::size_t found = 0;
    for (auto at = manifest.find(text); at != std::string::npos; at = manifest.find(text, at + 1)) {
      ++found;
    }
    return found;
  };
  EXPECT_EQ(count("<dependency>"), 1u) << manifest;
  EXPECT_EQ(count("<assemblyIdentity "), 1u) << manifest;
  EXPECT_EQ(count("name=\"Microsoft.Windows.Common-Controls\""), 1u) << manifest;
  EXPECT_EQ(count("version=\"6.0.0.0\""), 1u) << manifest;
  // Per-monitor DPI awareness (v2, then v1) declared, so that nothing runs before it holds, with
  // the older systems' form beside it; Windows 10 and 11 as the systems it was made for.
  EXPECT_EQ(count(">PerMonitorV2, PerMonitor</dpiAwareness>"), 1u) << manifest;
  EXPECT_EQ(count(">true/pm</dpiAware>"), 1u) << manifest;
  EXPECT_EQ(count("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"), 1u) << manifest;
  // Nothing else: no execution level or file entries.
  for (const char* other : {"trustInfo", "<file"}) EXPECT_EQ(count(other), 0u) << other;
}

TEST(Executable, ItsVersionResourceNamesCorvel010) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(CORVEL_PROGRAM, &ignored);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(CORVEL_PROGRAM, 0, size, info.data()));

  // VerQueryValueW returns pointers into info, so the buffer must outlive them and they are not
  // freed.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // MAKELONG takes the low word first: minor 1 low, major 0 high.
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(1, 0));  // 0.1
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);              // .0.0
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(1, 0));
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  struct Translation {
    WORD language, code_page;
  }* translations = nullptr;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translations), &length));
  ASSERT_GE(length, sizeof(Translation));
  wchar_t block[64];
  // Each number becomes four hex digits: language 0x0409 with code page 0x04b0 gives
  // \StringFileInfo\040904b0\, to which a value name is appended.
  swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translations->language,
           translations->code_page);
  const std::map<std::wstring, std::wstring> expected = {
      {L"FileDescription", L"Corvel"},
      {L"ProductName", L"Corvel"},
      {L"CompanyName", L"Corvel Technologies Inc."},
      {L"FileVersion", L"0.1.0"},
      {L"ProductVersion", L"0.1.0"},
  };
  for (const auto& [name, value] : expected) {
    wchar_t* text = nullptr;
    UINT chars = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), (block + name).c_str(), reinterpret_cast<void**>(&text),
                               &chars))
        << std::string(name.begin(), name.end());
    EXPECT_EQ(std::wstring(text), value);
  }
}

TEST(Executable, ItsIconGroupHoldsTheSevenPngImagesOfTheIconFile) {
  // The icon file is the source: each of its images must be in the group, unchanged.
  std::vector<unsigned char> file = file_bytes(CORVEL_ICON_FILE);
  ASSERT_GE(file.size(), 6u);
  WORD file_count = 0;
  std::memcpy(&file_count, file.data() + 4, sizeof(file_count));
  std::map<int, std::vector<unsigned char>> file_images;  // by size in pixels
  for (WORD i = 0; i < file_count; ++i) {
    IconFileEntry entry;
    // Entries follow a 6-byte header at 16 bytes each, so the third starts at 6 + 32 = 38.
    std::memcpy(&entry, file.data() + 6 + i * sizeof(entry), sizeof(entry));
    // The width is one byte and can't hold 256, so 0 stands for it.
    file_images[entry.width == 0 ? 256 : entry.width] = {file.begin() + entry.offset,
                                                         file.begin() + entry.offset + entry.bytes};
  }

  Resources program;
  ASSERT_NE(program.module(), nullptr);
  std::vector<std::wstring> groups = program.names(RT_GROUP_ICON);
  ASSERT_EQ(groups.size(), 1u);
  // Relies on a numeric group id: "#101" loses its first character and becomes 101.
  std::vector<unsigned char> group =
      program.bytes(RT_GROUP_ICON, MAKEINTRESOURCEW(std::stoi(groups[0].substr(1))));
  ASSERT_GE(group.size(), 6u);
  WORD count = 0;
  std::memcpy(&count, group.data() + 4, sizeof(count));
  // Seven images make 6 + 7 * 14 = 104 bytes.
  ASSERT_EQ(group.size(), 6u + count * sizeof(IconGroupEntry));

  std::vector<int> sizes;
  for (WORD i = 0; i < count; ++i) {
    IconGroupEntry entry;
    std::memcpy(&entry, group.data() + 6 + i * sizeof(entry), sizeof(entry));
    const int pixels = entry.width == 0 ? 256 : entry.width;
    sizes.push_back(pixels);
    SCOPED_TRACE(std::to_string(pixels) + " px");
    EXPECT_EQ(entry.width, entry.height);
    EXPECT_EQ(entry.bit_count, 32);
    std::vector<unsigned char> image = program.bytes(RT_ICON, MAKEINTRESOURCEW(entry.id));
    ASSERT_GE(image.size(), 8u);
    EXPECT_EQ(std::memcmp(image.data(), "\x89PNG\r\n\x1a\n", 8), 0) << "not stored as PNG";
    // A size absent from the icon file yields an empty vector here, which can't equal an image of
    // at least 8 bytes.
    EXPECT_EQ(image, file_images[pixels]);
  }
  // The order within the group is free; a missing, extra or repeated size still fails.
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));
}

}  // namespace
