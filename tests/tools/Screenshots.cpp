// Renders the program's windows as a pedal owner sees them, through fake MIDI
// devices (the pedal unplugged mid-update; other programs connected to it),
// into PNG files for the documentation:
//
//   scripts/screenshots   (runs this under a virtual display)

#include "app/MainWindow.h"
#include "help/PlexHelpWindowClass.h"
#include "ports/FakeMidiDevices.h"
#include "ports/MidiInterfaceClass.h"
#include "ports/windows/WindowsMidiServices.h"
#include "screen/ContentComp.h"
#include "support/X11Desktop.h"

#include <X11/keysym.h>

#include <cstdio>

namespace
{
void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

bool save (juce::Component& window, const juce::File& file)
{
    const auto image = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
    file.deleteFile();
    juce::FileOutputStream out (file);
    const bool ok = out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
    std::printf ("%s %s\n", ok ? "wrote" : "FAILED", file.getFullPathName().toRawUTF8());
    return ok;
}

/** The main window on the screen, the update screen shown. */
ContentComp& show (MainWindow& window)
{
    window.centreWithSize (650, 400);
    window.setVisible (true);
    window.setResizeLimits (650, 400, 650, 400);
    pump (300);
    return *window.getContentComp();
}

/** Picks the listed output with this id, as a click in the list does. */
void pick (ContentComp& screen, int id)
{
    static_cast<MidiInterfaceClass&> (*screen.deviceInterface).getOutputSelector()->setSelectedId (id);
    pump (200);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    folder.createDirectory();

    X11Desktop desktopSession; // the atoms a window manager would have made
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    FakeMidiDevices devices { { "Vigilon USB MIDI", "Midi Through Port-0" } };
    bool ok = true;
    {
        MainWindow window ({}, devices);
        auto& screen = show (window);
        ok &= save (window, folder.getChildFile ("main-window-idle.png"));

        pick (screen, 1);
        screen.updateButton->triggerClick();
        while (screen.protocol->getProgress() < 0.37)
            pump (50);
        pump (100);
        ok &= save (window, folder.getChildFile ("main-window-updating.png"));

        devices.unplug ("Vigilon USB MIDI");
        while (screen.protocol->isThreadRunning())
            pump (50);
        pump (200);
        ok &= save (window, folder.getChildFile ("main-window-failed.png"));

        // The same on Windows MIDI Services, with its pointer to the README.
        // (The second device stands in for the pedal, which has been unplugged.)
        devices.advice = windowsMidiServicesAdvice;
        pick (screen, 2);
        screen.updateButton->triggerClick();
        pump (100); // the click, and the new run's start from 0 %
        while (screen.protocol->getProgress() < 0.37)
            pump (50);
        devices.unplug ("Midi Through Port-0");
        while (screen.protocol->isThreadRunning())
            pump (50);
        pump (200);
        ok &= save (window, folder.getChildFile ("main-window-failed-windows-midi-services.png"));

        screen.helpButton->triggerClick();
        pump (300);
        ok &= save (*screen.helpWindow, folder.getChildFile ("help-window.png"));
    }
    {
        // On a Linux desktop: a patchbay connection set aside for the update
        // and PipeWire's beside it; the update done, and then run again,
        // with another program's MIDI reaching the pedal.
        FakeMidiDevices shared { { "Vigilon MIDI 1" } };
        shared.connectElsewhere ("Vigilon MIDI 1", { "\"Midi Through Port-0\"" });
        shared.keepElsewhere ("Vigilon MIDI 1", { "PipeWire" });
        MainWindow window ({}, shared);
        auto& screen = show (window);
        pick (screen, 1);
        ok &= save (window, folder.getChildFile ("main-window-shared.png"));

        screen.updateButton->triggerClick();
        pump (100);
        while (screen.protocol->isThreadRunning())
            pump (50);
        pump (MidiInterfaceClass::restartGraceMs + 300);
        ok &= save (window, folder.getChildFile ("main-window-connected-again.png"));

        screen.updateButton->triggerClick();
        pump (100);
        while (screen.protocol->getProgress() < 0.37)
            pump (50);
        shared.disturb ("Vigilon MIDI 1");
        while (screen.protocol->isThreadRunning())
            pump (50);
        pump (200);
        ok &= save (window, folder.getChildFile ("main-window-other-data.png"));
    }
    {
        // By keyboard alone: Tab from the list to update to Help, the help
        // text, and the warning box's button, each with its focus outline.
        // The keys go through the display, as a user's do.
        FakeMidiDevices keyboard { { "Vigilon MIDI 1" } };
        MainWindow window ({}, keyboard);
        auto& screen = show (window);
        pick (screen, 1);
        auto press = [&desktopSession] (juce::Component& on, unsigned long key)
        {
            const auto centre = on.getScreenBounds().getCentre();
            desktopSession.pressKey (key, centre.x, centre.y);
            pump (300);
        };
        for (const auto* name : { "main-window-focus-list.png", "main-window-focus-update.png",
                                  "main-window-focus-help.png" })
        {
            press (window, XK_Tab);
            ok &= save (window, folder.getChildFile (name));
        }

        press (window, XK_space);
        pump (300);
        // Without a window manager the help window gets the keys from a click.
        desktopSession.click (screen.helpWindow->getScreenBounds().getCentreX(),
                              screen.helpWindow->getScreenBounds().getCentreY());
        pump (200);
        press (*screen.helpWindow, XK_Tab);
        ok &= save (*screen.helpWindow, folder.getChildFile ("help-window-focus.png"));
        press (*screen.helpWindow, XK_Escape);

        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, {},
                                                "Please select an output device:");
        pump (300);
        if (auto* box = juce::ModalComponentManager::getInstance()->getModalComponent (0))
        {
            press (*box, XK_Tab);
            ok &= save (*box, folder.getChildFile ("warning-box-focus.png"));
            press (*box, XK_space);
        }
    }
    return ok ? 0 : 1;
}
