#pragma once

#include "app/MainWindow.h"
#include "app/TerminationRequests.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The application object: one instance per desktop session, one main window. */
class Application final : public juce::JUCEApplication
{
public:
    Application() = default;

    /** With other MIDI devices than the system's: for tests. */
    explicit Application (MidiDevices& midiDevices) : devices (midiDevices) {}

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;

    MainWindow* getMainWindow() const noexcept { return mainWindow.get(); }

    /** With "--autoupdate": whether the pedal was updated. Without it the
        exit code is 0. */
    enum ExitCode
    {
        updated = 0,
        notUpdated = 1,         // the window closed before or during the update, or the update failed
        anotherInstanceRuns = 2 // another FirmwareUpdater was running: nothing was done
    };

private:
    MidiDevices& devices = MidiDevices::system();
    std::unique_ptr<TerminationRequests> terminationRequests; // while the window is there
    std::unique_ptr<MainWindow> mainWindow;
};
