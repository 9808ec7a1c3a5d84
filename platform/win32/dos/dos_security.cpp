// The access list of the folders the DOS services make: the user alone, with
// nothing inherited from the folder above, so that the temporary folder under
// a shared temporary folder is readable only by its owner.
#include "platform/win32/dos/dos_security.h"

#include <string>

namespace plat::dos {

namespace {

// The user's SID as text ("S-1-5-21-..."); empty when it cannot be had.
std::wstring UserSid() {
  ::HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  alignas(TOKEN_USER) BYTE buffer[256];
  ::DWORD length = 0;
  std::wstring result;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length)) {
    wchar_t* text = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) {
      result = text;
      LocalFree(text);
    }
  }
  CloseHandle(token);
  return result;
}

}  // namespace

SECURITY_ATTRIBUTES* PrivateSecurity() {
  static SECURITY_ATTRIBUTES attributes = {sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  static bool made = false;
  if (!made) {
    made = true;
    std::wstring sid = UserSid();
    // P: protected (nothing inherited); OICI: files and folders below inherit it.
    std::wstring sddl = L"D:P(A;OICI;FA;;;" + sid + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!sid.empty() && ConvertStringSecurityDescriptorToSecurityDescriptorW(
                            sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
      attributes.lpSecurityDescriptor = descriptor;
    }
  }
  return attributes.lpSecurityDescriptor != nullptr ? &attributes : nullptr;
}

}  // namespace plat::dos
