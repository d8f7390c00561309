// The report a crashing process leaves on its standard error (the crash log
// by then): the exception, where it happened and the stack of the thread it
// hit, each frame as module+offset so that addr2line finds the line.
//
// The process is in an unknown state when this runs: no heap, no locks of
// the C runtime, only system calls and buffers on the stack.
#include "platform/windows/crash_report_windows.h"

#include <windows.h>

#include <atomic>
#include <csignal>

namespace pelquin::platform {

namespace {

void Write(const char* text, size_t size) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  DWORD n = 0;
  WriteFile(err, text, static_cast<DWORD>(size), &n, nullptr);
}

void Write(const char* text) { Write(text, lstrlenA(text)); }

void WriteHex(uintptr_t value) {
  char hex[2 + 2 * sizeof value + 1];
  int i = sizeof hex - 1;
  hex[i] = '\0';
  do {
    hex[--i] = "0123456789abcdef"[value & 0xF];
    value >>= 4;
  } while (value != 0 && i > 2);
  hex[--i] = 'x';
  hex[--i] = '0';
  Write(hex + i);
}

void WriteDecimal(unsigned long value) {
  char digits[16];
  int i = sizeof digits - 1;
  digits[i] = '\0';
  do {
    digits[--i] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && i > 0);
  Write(digits + i);
}

const char* ExceptionName(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "access violation";
    case EXCEPTION_IN_PAGE_ERROR: return "in-page error";
    case EXCEPTION_STACK_OVERFLOW: return "stack overflow";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction";
    case EXCEPTION_PRIV_INSTRUCTION: return "privileged instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "integer division by zero";
    case EXCEPTION_INT_OVERFLOW: return "integer overflow";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO: return "floating-point division by zero";
    case EXCEPTION_FLT_INVALID_OPERATION: return "invalid floating-point operation";
    case EXCEPTION_DATATYPE_MISALIGNMENT: return "misaligned data";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "array bounds exceeded";
    case STATUS_HEAP_CORRUPTION: return "heap corruption";
  }
  return "unhandled exception";
}

// "  0x00007ff6a1b21234 Pelquin.exe+0x1234"
void WriteFrame(uintptr_t address) {
  Write("  ");
  WriteHex(address);
  HMODULE module = nullptr;
  if (GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(address), &module)) {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    DWORD name = n;
    while (name > 0 && path[name - 1] != L'\\' && path[name - 1] != L'/') --name;
    char utf8[3 * MAX_PATH];
    int size = WideCharToMultiByte(CP_UTF8, 0, path + name, static_cast<int>(n - name), utf8,
                                   sizeof utf8, nullptr, nullptr);
    if (size > 0) {
      Write(" ");
      Write(utf8, static_cast<size_t>(size));
      Write("+");
      WriteHex(address - reinterpret_cast<uintptr_t>(module));
    }
  }
  Write("\n");
}

void WriteCallerStack(ULONG skip) {
  void* frames[62];
  USHORT count = CaptureStackBackTrace(skip, 62, frames, nullptr);
  for (USHORT i = 0; i < count && frames[i] != nullptr; ++i) {
    WriteFrame(reinterpret_cast<uintptr_t>(frames[i]));
  }
}

#if defined(_M_X64) || defined(__x86_64__)
// The stack as it was at the fault, unwound from the exception's context
// with the unwind tables every x64 function has.
void WriteStackAt(const CONTEXT* at) {
  CONTEXT context = *at;
  if (context.Rip == 0) {
    // A call through a null pointer: the caller's address is on the stack.
    context.Rip = *reinterpret_cast<DWORD64*>(context.Rsp);
    context.Rsp += 8;
  }
  for (int frame = 0; frame < 64 && context.Rip != 0; ++frame) {
    WriteFrame(context.Rip);
    DWORD64 image_base = 0;
    PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(context.Rip, &image_base, nullptr);
    if (function == nullptr) {
      // A leaf function: the return address is on top of the stack.
      context.Rip = *reinterpret_cast<DWORD64*>(context.Rsp);
      context.Rsp += 8;
      continue;
    }
    void* handler_data = nullptr;
    DWORD64 establisher = 0;
    RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, context.Rip, function, &context, &handler_data,
                     &establisher, nullptr);
  }
}
#else
// 32-bit code keeps no unwind tables: the frames above this handler, as
// far as the frame pointers lead.
void WriteStackAt(const CONTEXT*) { WriteCallerStack(0); }
#endif

std::atomic<bool> reporting{false};

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* info) {
  if (reporting.exchange(true)) return EXCEPTION_EXECUTE_HANDLER;  // a crash in the report
  const EXCEPTION_RECORD* record = info->ExceptionRecord;
  Write("\npanic: exception ");
  WriteHex(record->ExceptionCode);
  Write(" (");
  Write(ExceptionName(record->ExceptionCode));
  Write(") in process ");
  WriteDecimal(GetCurrentProcessId());
  Write(" at ");
  WriteHex(reinterpret_cast<uintptr_t>(record->ExceptionAddress));
  if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2) {
    ULONG_PTR kind = record->ExceptionInformation[0];
    Write(kind == 0 ? ", reading " : kind == 1 ? ", writing " : ", executing ");
    WriteHex(record->ExceptionInformation[1]);
  }
  Write("\nstack:\n");
  WriteStackAt(info->ContextRecord);
  Write("\n");
  // The process ends here, with the exception's code as its exit code. The
  // system's crash dialog would keep it, with its ports, until somebody
  // dismisses it on a desktop nobody may be watching.
  return EXCEPTION_EXECUTE_HANDLER;
}

// abort() (and std::terminate through it) raises SIGABRT; the runtime ends
// the process with code 3 once this returns.
void OnAbort(int) {
  if (reporting.exchange(true)) return;
  Write("\npanic: abort in process ");
  WriteDecimal(GetCurrentProcessId());
  Write("\nstack:\n");
  WriteCallerStack(1);
  Write("\n");
}

}  // namespace

void InstallWindowsCrashReport() {
  // Room for the report when the crash is a stack overflow of this thread.
  ULONG guarantee = 32 * 1024;
  SetThreadStackGuarantee(&guarantee);
  SetUnhandledExceptionFilter(OnUnhandledException);
  std::signal(SIGABRT, OnAbort);
}

}  // namespace pelquin::platform
