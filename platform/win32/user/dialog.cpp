// Modal dialogs with the real dialog manager: the program's 16-bit template
// made into the real one and run with DialogBoxIndirectParamW, whose dialog
// procedure calls the program's.
#include "platform/memory.h"
#include "platform/win32/user/dialog_template_real.h"
#include "platform/win32/windows_handles.h"

namespace plat {

int DialogBoxIndirect(HINSTANCE instance, HGLOBAL template_block, HWND owner, DLGPROC proc) {
  if (win::OwnWindows()) return own::DialogBoxIndirect(instance, template_block, owner, proc);
  const BYTE* bytes = static_cast<const BYTE*>(GlobalLock(template_block));
  if (bytes == nullptr) return -1;
  DialogTemplate t;
  bool ok = ParseDialogTemplate(bytes, TemplateBlockExtent(template_block, bytes), &t);
  GlobalUnlock(template_block);
  if (!ok) return -1;
  std::vector<uint32_t> real = win::RealDialogTemplate(t);
  INT_PTR result = ::DialogBoxIndirectParamW(
      win::ProgramInstance(), reinterpret_cast<const ::DLGTEMPLATE*>(real.data()),
      win::RealWindow(owner), win::DialogThunk, reinterpret_cast<::LPARAM>(proc));
  return static_cast<int>(result);
}

void EndDialog(HWND dialog, int result) {
  if (win::OwnWindows()) return own::EndDialog(dialog, result);
  if (::HWND real = win::RealWindow(dialog)) ::EndDialog(real, result);
}

}  // namespace plat
