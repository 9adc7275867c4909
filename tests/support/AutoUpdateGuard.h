#pragma once

#include "transfer/ProtocolBaseClass.h"

/** The process-wide automatic-update flag, back to false when this goes,
    whatever the test set it to on the way. */
struct AutoUpdateGuard
{
    AutoUpdateGuard() = default;
    AutoUpdateGuard (const AutoUpdateGuard&) = delete;
    AutoUpdateGuard& operator= (const AutoUpdateGuard&) = delete;
    ~AutoUpdateGuard() { autoUpdate = false; }
};
