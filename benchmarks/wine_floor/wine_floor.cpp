// wine_floor.cpp - a Windows program of the smallest kind that answers a key
// with a new picture, for measuring what Wine itself takes from an X key
// press to changed pixels on the X server, with nothing of the game or its
// library on the way. Six boxes, one lit; Down lights the next, as a menu
// does, so the input-lag probe measures it as it measures the game's menu
// (scripts/latency.sh --wine-floor).
//
//   wine_floor.exe [window | thread | thread-wake]
//
//   window       (default) the window's thread draws as the key message
//                comes, with GDI, then goes back to waiting for messages
//   thread       a second thread draws at the next 60 Hz tick after the
//                key message, as a game whose loop is not the window's
//                thread does; the window's thread only takes the message
//   thread-wake  the same, and the drawing thread then posts the window an
//                empty message (WM_NULL)
#include <windows.h>

#include <atomic>
#include <cstring>

namespace {

constexpr int WIDTH = 640;
constexpr int HEIGHT = 480;
constexpr int BOXES = 6;

std::atomic<int> lit{0};
std::atomic<int> presses{0};
HWND window = nullptr;

void draw(HDC dc)
{
    RECT all = {0, 0, WIDTH, HEIGHT};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    for (int i = 0; i < BOXES; i++) {
        RECT box = {240, 100 + i * 50, 400, 140 + i * 50};
        FillRect(dc, &box, static_cast<HBRUSH>(GetStockObject(i == lit ? WHITE_BRUSH : GRAY_BRUSH)));
    }
}

void draw_now()
{
    HDC dc = GetDC(window);
    draw(dc);
    ReleaseDC(window, dc);
}

bool drawing_thread = false;
bool wake_window = false;

LRESULT CALLBACK answer(HWND w, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_KEYDOWN:
        // Only the press counts, not the keyboard's repeats while held.
        if (wparam == VK_DOWN && !(lparam & (1 << 30))) {
            if (drawing_thread) {
                presses++;
            } else {
                lit = (lit + 1) % BOXES;
                draw_now();
            }
        }
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        draw(BeginPaint(w, &ps));
        EndPaint(w, &ps);
        return 0;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(w, message, wparam, lparam);
    }
}

// A 60 Hz loop that sleeps to each tick, takes the presses made since the
// last one and draws, from a thread that owns no window.
DWORD WINAPI tick_loop(void *)
{
    timeBeginPeriod(1);
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    for (long long tick = 1;; tick++) {
        const long long due = start.QuadPart + tick * frequency.QuadPart / 60;
        for (;;) {
            QueryPerformanceCounter(&now);
            if (now.QuadPart >= due)
                break;
            Sleep(DWORD((due - now.QuadPart) * 1000 / frequency.QuadPart));
        }
        if (presses.exchange(0) > 0) {
            lit = (lit + 1) % BOXES;
            draw_now();
            if (wake_window)
                PostMessageA(window, WM_NULL, 0, 0);
        }
    }
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR command, int)
{
    drawing_thread = std::strstr(command, "thread") != nullptr;
    wake_window = std::strstr(command, "wake") != nullptr;
    WNDCLASSA type = {};
    type.lpfnWndProc = answer;
    type.hInstance = instance;
    type.hCursor = LoadCursor(nullptr, IDC_ARROW);
    type.lpszClassName = "wine_floor";
    RegisterClassA(&type);
    RECT size = {0, 0, WIDTH, HEIGHT};
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    AdjustWindowRect(&size, style, FALSE);
    window = CreateWindowA("wine_floor", "WINE FLOOR", style | WS_VISIBLE, CW_USEDEFAULT,
                           CW_USEDEFAULT, size.right - size.left, size.bottom - size.top, nullptr,
                           nullptr, instance, nullptr);
    if (!window)
        return 1;
    if (drawing_thread)
        CreateThread(nullptr, 0, tick_loop, nullptr, 0, nullptr);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}
