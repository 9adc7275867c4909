// Watching the list of outputs on Windows: Windows tells every top-level
// window, hidden ones too, that devices came or went (WM_DEVICECHANGE). Its
// own lists lag behind the message a little, so the answer waits half a
// second, which also folds a burst of messages into one.

#include "ports/SystemOutput.h"

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>

#include <utility>

namespace
{
class WinmmDeviceWatch final : public MidiDeviceWatch,
                               private juce::Timer
{
public:
    static std::unique_ptr<MidiDeviceWatch> open (std::function<void()> changed)
    {
        std::unique_ptr<WinmmDeviceWatch> watch (new WinmmDeviceWatch (std::move (changed)));
        return watch->window != nullptr ? std::move (watch) : nullptr;
    }

    ~WinmmDeviceWatch() override
    {
        if (window != nullptr)
        {
            SetWindowLongPtrW (window, GWLP_USERDATA, 0);
            DestroyWindow (window);
        }
    }

private:
    static constexpr const wchar_t* className = L"FirmwareUpdaterDeviceWatch";

    explicit WinmmDeviceWatch (std::function<void()> c) : changed (std::move (c))
    {
        WNDCLASSEXW windowClass {};
        windowClass.cbSize = sizeof (windowClass);
        windowClass.lpfnWndProc = receive;
        windowClass.hInstance = GetModuleHandleW (nullptr);
        windowClass.lpszClassName = className;
        RegisterClassExW (&windowClass); // fails harmlessly once it is registered

        // A top-level window that is never shown: a message-only window
        // would not hear the broadcast.
        window = CreateWindowExW (0, className, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, GetModuleHandleW (nullptr),
                                  nullptr);
        if (window != nullptr)
            SetWindowLongPtrW (window, GWLP_USERDATA, (LONG_PTR) this);
    }

    static LRESULT CALLBACK receive (HWND h, UINT message, WPARAM wParam, LPARAM lParam)
    {
        constexpr WPARAM arrived = 0x8000, removed = 0x8004, nodesChanged = 0x0007; // DBT_*
        if (message == WM_DEVICECHANGE && (wParam == arrived || wParam == removed || wParam == nodesChanged))
            if (auto* watch = reinterpret_cast<WinmmDeviceWatch*> (GetWindowLongPtrW (h, GWLP_USERDATA)))
                watch->startTimer (500);
        return DefWindowProcW (h, message, wParam, lParam);
    }

    void timerCallback() override
    {
        stopTimer();
        changed();
    }

    const std::function<void()> changed;
    HWND window = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WinmmDeviceWatch)
};
} // namespace

std::unique_ptr<MidiDeviceWatch> watchSystemOutputs (std::function<void()> changed)
{
    return WinmmDeviceWatch::open (std::move (changed));
}
