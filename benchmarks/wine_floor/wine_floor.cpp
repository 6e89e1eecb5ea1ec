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
//   thread-look  the same, but the drawing thread then looks for messages
//                of its own without waiting (MsgWaitForMultipleObjects,
//                no time)
//   frames       as thread-wake, but a whole 640x480 picture of 8-bit
//                palette pixels is put on the window every tick, as the
//                game does, pressed or not, and a DirectSound buffer of
//                silence plays in a loop, as the game's sound does: Wine's
//                own processor cost of showing 60 such frames a second and
//                of mixing sound
#include <windows.h>
#include <dsound.h>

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
bool look = false;
bool every_tick = false;

// The whole picture as 8-bit palette pixels, and how to show it.
struct PALETTE_FRAME {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
};
PALETTE_FRAME frame_format;
unsigned char frame_pixels[WIDTH * HEIGHT];

// The pixels are made again only when they change: what is measured is
// Wine's work of showing them.
void draw_frame(bool changed)
{
    static bool made = false;
    for (int y = 0; y < HEIGHT && (changed || !made); y++)
        for (int x = 0; x < WIDTH; x++) {
            const int box = (y - 100) / 50;
            const bool in_box = x >= 240 && x < 400 && y >= 100 && (y - 100) % 50 < 40 && box < BOXES;
            frame_pixels[y * WIDTH + x] = !in_box ? 0 : box == lit ? 255 : 128;
        }
    made = true;
    HDC dc = GetDC(window);
    SetDIBitsToDevice(dc, 0, 0, WIDTH, HEIGHT, 0, 0, 0, HEIGHT, frame_pixels,
                      reinterpret_cast<BITMAPINFO *>(&frame_format), DIB_RGB_COLORS);
    ReleaseDC(window, dc);
}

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
            // Rounded up: a Sleep(0) would spin through the last millisecond.
            Sleep(DWORD((due - now.QuadPart) * 1000 / frequency.QuadPart + 1));
        }
        const bool pressed = presses.exchange(0) > 0;
        if (pressed)
            lit = (lit + 1) % BOXES;
        if (every_tick)
            draw_frame(pressed);
        else if (pressed)
            draw_now();
        if (wake_window && (pressed || every_tick))
            PostMessageA(window, WM_NULL, 0, 0);
        if (look && (pressed || every_tick))
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT);
    }
}

// A looping buffer of 8-bit silence at the game's rate: Wine then mixes and
// plays as it does for the game. False when there is no sound device.
bool play_silence()
{
    IDirectSound *sound = nullptr;
    if (FAILED(DirectSoundCreate(nullptr, &sound, nullptr)) ||
        FAILED(sound->SetCooperativeLevel(window, DSSCL_NORMAL)))
        return false;
    WAVEFORMATEX format = {WAVE_FORMAT_PCM, 2, 11025, 11025 * 2, 2, 8, 0};
    DSBUFFERDESC description = {};
    description.dwSize = sizeof description;
    description.dwFlags = DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;
    description.dwBufferBytes = format.nAvgBytesPerSec / 2;
    description.lpwfxFormat = &format;
    IDirectSoundBuffer *buffer = nullptr;
    if (FAILED(sound->CreateSoundBuffer(&description, &buffer, nullptr)))
        return false;
    void *bytes = nullptr;
    DWORD size = 0;
    if (SUCCEEDED(buffer->Lock(0, 0, &bytes, &size, nullptr, nullptr, DSBLOCK_ENTIREBUFFER))) {
        std::memset(bytes, 128, size);
        buffer->Unlock(bytes, size, nullptr, 0);
    }
    return SUCCEEDED(buffer->Play(0, 0, DSBPLAY_LOOPING));
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR command, int)
{
    drawing_thread = std::strstr(command, "thread") != nullptr;
    every_tick = std::strstr(command, "frames") != nullptr;
    look = std::strstr(command, "look") != nullptr;
    drawing_thread = drawing_thread || every_tick;
    wake_window = std::strstr(command, "wake") != nullptr || every_tick;
    // Top-down rows, grey levels for a palette.
    frame_format.header = {sizeof(BITMAPINFOHEADER), WIDTH, -HEIGHT, 1, 8, BI_RGB, 0, 0, 0, 256, 0};
    for (int i = 0; i < 256; i++)
        frame_format.colours[i] = {BYTE(i), BYTE(i), BYTE(i), 0};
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
    if (every_tick)
        play_silence();
    if (drawing_thread)
        CreateThread(nullptr, 0, tick_loop, nullptr, 0, nullptr);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}
