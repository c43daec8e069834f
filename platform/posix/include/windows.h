/*
 * The Win32 subset that this system uses, for POSIX hosts.
 *
 * Written from the behaviour the system relies on: recursive per-thread mutexes, manual and
 * auto-reset events, per-thread message queues created on first use, the quit state of a
 * thread, a loader that runs DllMain after the static initialisers and searches the folder of
 * the executable before the current folder, and string tables. Every function is exported by
 * libwin32posix under its Win32 name with C linkage and the Win32 calling convention, and the
 * records have the Win32 layout, so code written against the Win32 declarations builds and
 * runs here unchanged. One copy of the library per process holds the queues, the objects and
 * the list of loaded modules.
 */
#ifndef WIN32POSIX_WINDOWS_H
#define WIN32POSIX_WINDOWS_H

#include <stddef.h>
#include <stdint.h>

#if defined(__i386__)
#define WINAPI __attribute__((stdcall))
#else
#define WINAPI
#endif
#define APIENTRY WINAPI
#define CALLBACK WINAPI

#if defined(WIN32POSIX_BUILDING)
#define WIN32POSIX_API __attribute__((visibility("default")))
#else
#define WIN32POSIX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Types, values and records as Win32 has them: a host or a test written against the Win32
 * declarations alone passes its own MSG to GetMessageA and compares with WM_QUIT or
 * ERROR_INVALID_HANDLE, and must mean the same bytes and numbers here.
 */
typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef int INT;
typedef char CHAR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* HANDLE;
typedef struct Win32PosixModule* HMODULE;
typedef HMODULE HINSTANCE;
typedef struct Win32PosixWindow* HWND;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef intptr_t(WINAPI* FARPROC)(void);
typedef DWORD* LPDWORD;

#define TRUE 1
#define FALSE 0

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

#define SEM_FAILCRITICALERRORS 0x0001u
#define SEM_NOGPFAULTERRORBOX 0x0002u
#define SEM_NOALIGNMENTFAULTEXCEPT 0x0004u
#define SEM_NOOPENFILEERRORBOX 0x8000u

#define WM_NULL 0x0000u
#define WM_QUIT 0x0012u
#define WM_KEYDOWN 0x0100u
#define WM_KEYUP 0x0101u
#define WM_CHAR 0x0102u
#define WM_USER 0x0400u
#define WM_APP 0x8000u

#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u

#define ERROR_SUCCESS 0u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_MOD_NOT_FOUND 126u
#define ERROR_PROC_NOT_FOUND 127u
#define ERROR_BAD_EXE_FORMAT 193u
#define ERROR_NOT_OWNER 288u
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814u
#define ERROR_INVALID_THREAD_ID 1444u

typedef struct tagPOINT {
  LONG x;
  LONG y;
} POINT;

typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG, *LPMSG;

typedef struct _SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

/* Loader. */
WIN32POSIX_API HMODULE WINAPI LoadLibraryA(LPCSTR fileName);
WIN32POSIX_API BOOL WINAPI FreeLibrary(HMODULE module);
WIN32POSIX_API FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName);
WIN32POSIX_API HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName);
WIN32POSIX_API DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
WIN32POSIX_API UINT WINAPI SetErrorMode(UINT mode);

/* Resources. */
WIN32POSIX_API int WINAPI LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int capacity);

/* Kernel objects. */
WIN32POSIX_API HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner,
                                          LPCSTR name);
WIN32POSIX_API BOOL WINAPI ReleaseMutex(HANDLE mutex);
WIN32POSIX_API HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset,
                                          BOOL initialState, LPCSTR name);
WIN32POSIX_API BOOL WINAPI SetEvent(HANDLE event);
WIN32POSIX_API BOOL WINAPI ResetEvent(HANDLE event);
WIN32POSIX_API DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds);
WIN32POSIX_API BOOL WINAPI CloseHandle(HANDLE object);

/* Threads, time and errors. */
WIN32POSIX_API DWORD WINAPI GetCurrentThreadId(void);
WIN32POSIX_API DWORD WINAPI GetTickCount(void);
WIN32POSIX_API void WINAPI Sleep(DWORD milliseconds);
WIN32POSIX_API DWORD WINAPI GetLastError(void);
WIN32POSIX_API void WINAPI SetLastError(DWORD error);

/* Windows: message-only windows of a thread, each with the window procedure of its class. */
typedef LRESULT(WINAPI* WNDPROC)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
typedef struct tagWNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HANDLE hIcon;
  HANDLE hCursor;
  HANDLE hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
} WNDCLASSA;
typedef WORD ATOM;
typedef void* HMENU;
#define HWND_MESSAGE ((HWND)(intptr_t)-3)
#define ERROR_CLASS_ALREADY_EXISTS 1410u
#define ERROR_CANNOT_FIND_WND_CLASS 1407u
#define ERROR_INVALID_WINDOW_HANDLE 1400u
WIN32POSIX_API ATOM WINAPI RegisterClassA(const WNDCLASSA* windowClass);
WIN32POSIX_API HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName,
                                           DWORD style, int x, int y, int width, int height,
                                           HWND parent, HMENU menu, HINSTANCE instance,
                                           LPVOID parameter);
WIN32POSIX_API BOOL WINAPI DestroyWindow(HWND window);
WIN32POSIX_API BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
WIN32POSIX_API LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam);

/* Thread message queues. */
WIN32POSIX_API BOOL WINAPI GetMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax);
WIN32POSIX_API BOOL WINAPI PeekMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax,
                                        UINT removeMessage);
WIN32POSIX_API BOOL WINAPI PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam,
                                              LPARAM lParam);
WIN32POSIX_API void WINAPI PostQuitMessage(int exitCode);
WIN32POSIX_API BOOL WINAPI TranslateMessage(const MSG* msg);
WIN32POSIX_API LRESULT WINAPI DispatchMessageA(const MSG* msg);

/*
 * Layer extras for test builds, not part of Win32. With KV_SCHEDULE_NOISE=<seed>:<percent> in the
 * environment when the layer loads, every mutex, event, wait, thread-message and Sleep call, and
 * every call of KvScheduleNoise, lets a seeded per-thread choice yield the calling thread or
 * sleep it a few microseconds in about <percent> of the calls; the seed is told once on stderr. A
 * value that is not understood ends the process with exit status 2. Without the variable both
 * calls do nothing. KvScheduleNoiseTaken is the number of times the calling thread was yielded
 * or slept.
 */
WIN32POSIX_API void WINAPI KvScheduleNoise(void);
WIN32POSIX_API DWORD WINAPI KvScheduleNoiseTaken(void);

/*
 * String tables. A module that carries texts defines Win32PosixStringTable, an array of
 * entries ended by one whose text is null; LoadStringA reads the table of the module it is
 * given and no other. Every module's table has this one name, so the declaration makes each
 * definition protected: it binds within its own module and no module's table stands in for
 * another's. An executable's table is found only if the executable exports its symbols.
 */
typedef struct Win32PosixStringEntry {
  UINT id;
  const char* text;
} Win32PosixStringEntry;

extern __attribute__((visibility("protected"))) const Win32PosixStringEntry Win32PosixStringTable[];

#define WIN32POSIX_STRING_TABLE_SYMBOL "Win32PosixStringTable"

#ifdef __cplusplus
}
#endif

#endif /* WIN32POSIX_WINDOWS_H */
