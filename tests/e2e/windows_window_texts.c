// ramselq-e2e-window-texts TITLE: what the top-level window named TITLE
// shows, read the way an accessibility tool reads it (from another process
// on the same desktop): one line per visible control, in the window's own
// order,
//   CLASS<TAB>enabled|disabled<TAB>TEXT
// with a progress bar's TEXT "POSITION/MAXIMUM" and line breaks in a text
// shown as spaces. Exit status 0, or 3 when there is no such window.
#include <windows.h>
#include <commctrl.h>
#include <stdio.h>
#include <wchar.h>

// A text as UTF-8 on stdout.
static void put_text(const wchar_t* text) {
    char out[4 * 1024];
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, out, (int)sizeof out, NULL, NULL);
    fputs(n > 0 ? out : "?", stdout);
}

static BOOL CALLBACK print_control(HWND control, LPARAM unused) {
    (void)unused;
    if (!IsWindowVisible(control)) return TRUE;
    wchar_t cls[64] = L"";
    GetClassNameW(control, cls, (int)(sizeof cls / sizeof cls[0]));
    wchar_t text[1024] = L"";
    if (_wcsicmp(cls, PROGRESS_CLASSW) == 0) {
        DWORD_PTR pos = 0, max = 0;
        SendMessageTimeoutW(control, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 2000, &pos);
        SendMessageTimeoutW(control, PBM_GETRANGE, FALSE, 0, SMTO_ABORTIFHUNG, 2000, &max);
        swprintf(text, sizeof text / sizeof text[0], L"%lu/%lu", (unsigned long)pos, (unsigned long)max);
    } else {
        // WM_GETTEXT crosses processes; the owner answers on its interface thread.
        DWORD_PTR len = 0;
        SendMessageTimeoutW(control, WM_GETTEXT, sizeof text / sizeof text[0], (LPARAM)text, SMTO_ABORTIFHUNG, 2000,
                            &len);
        text[sizeof text / sizeof text[0] - 1] = L'\0';
        for (wchar_t* c = text; *c; ++c)
            if (*c == L'\r' || *c == L'\n' || *c == L'\t') *c = L' ';
    }
    put_text(cls);
    fputs(IsWindowEnabled(control) ? "\tenabled\t" : "\tdisabled\t", stdout);
    put_text(text);
    fputc('\n', stdout);
    return TRUE;
}

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        fputs("usage: ramselq-e2e-window-texts TITLE\n", stderr);
        return 2;
    }
    HWND window = FindWindowW(NULL, argv[1]);
    if (!window) return 3;
    EnumChildWindows(window, print_control, 0);
    return fflush(stdout) == 0 ? 0 : 1;
}
