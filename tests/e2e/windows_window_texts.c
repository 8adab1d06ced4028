// ramselq-e2e-window-texts TITLE: what the top-level window named TITLE
// shows, read the way an accessibility tool reads it (from another process
// on the same desktop): one line per visible control, in the window's own
// order,
//   CLASS<TAB>enabled|disabled<TAB>TEXT
// with a progress bar's TEXT "POSITION/MAXIMUM" and line breaks in a text
// shown as spaces. Exit status 0, or 3 when there is no such window.
//
// ramselq-e2e-window-texts TITLE --layout: first a line
//   window<TAB>X,Y,W,H<TAB>CLIENT_W,CLIENT_H<TAB>SCREEN_W,SCREEN_H<TAB>DPI
// then the lines above, each followed by
//   <TAB>X,Y,W,H<TAB>NEEDED_H
// the control's place in the window's client area and, for a static text,
// the height its text takes wrapped at the control's width in the message
// font, as the control draws it (0 for other controls).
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

static HFONT message_font;

// The height text takes, wrapped at width as a static control wraps it.
static int needed_height(const wchar_t* text, int width) {
    HDC dc = GetDC(NULL);
    HGDIOBJ old = SelectObject(dc, message_font);
    RECT r = {0, 0, width, 0};
    DrawTextW(dc, text, -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(NULL, dc);
    return r.bottom - r.top;
}

static BOOL CALLBACK print_control(HWND control, LPARAM layout) {
    if (!IsWindowVisible(control)) return TRUE;
    wchar_t cls[64] = L"";
    GetClassNameW(control, cls, (int)(sizeof cls / sizeof cls[0]));
    wchar_t text[1024] = L"";
    wchar_t raw[1024] = L"";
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
        wcscpy(raw, text);
        for (wchar_t* c = text; *c; ++c)
            if (*c == L'\r' || *c == L'\n' || *c == L'\t') *c = L' ';
    }
    put_text(cls);
    fputs(IsWindowEnabled(control) ? "\tenabled\t" : "\tdisabled\t", stdout);
    put_text(text);
    if (layout) {
        RECT r;
        GetWindowRect(control, &r);
        MapWindowPoints(NULL, GetParent(control), (POINT*)&r, 2);
        const int w = r.right - r.left, h = r.bottom - r.top;
        const int needed = _wcsicmp(cls, L"Static") == 0 && raw[0] ? needed_height(raw, w) : 0;
        printf("\t%ld,%ld,%d,%d\t%d", r.left, r.top, w, h, needed);
    }
    fputc('\n', stdout);
    return TRUE;
}

int wmain(int argc, wchar_t** argv) {
    const int layout = argc == 3 && wcscmp(argv[2], L"--layout") == 0;
    if (argc != 2 && !layout) {
        fputs("usage: ramselq-e2e-window-texts TITLE [--layout]\n", stderr);
        return 2;
    }
    // Places in the window's own pixels, not scaled for a program that knows
    // no DPI.
    SetProcessDPIAware();
    HWND window = FindWindowW(NULL, argv[1]);
    if (!window) return 3;
    if (layout) {
        NONCLIENTMETRICSW metrics = {.cbSize = sizeof metrics};
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
        message_font = CreateFontIndirectW(&metrics.lfMessageFont);
        RECT r, c;
        GetWindowRect(window, &r);
        GetClientRect(window, &c);
        HDC dc = GetDC(NULL);
        const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
        ReleaseDC(NULL, dc);
        printf("window\t%ld,%ld,%ld,%ld\t%ld,%ld\t%d,%d\t%d\n", r.left, r.top, r.right - r.left, r.bottom - r.top,
               c.right, c.bottom, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), dpi);
    }
    EnumChildWindows(window, print_control, layout);
    return fflush(stdout) == 0 ? 0 : 1;
}
