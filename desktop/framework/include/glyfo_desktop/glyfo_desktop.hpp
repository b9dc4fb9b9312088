// The whole public interface of the desktop layer.
#pragma once

#include "glyfo_desktop/app.hpp"
#include "glyfo_desktop/builder.hpp"
#include "glyfo_desktop/context.hpp"
#include "glyfo_desktop/ipc.hpp"
#include "glyfo_desktop/runtime.hpp"
#include "glyfo_desktop/services.hpp"
#include "glyfo_desktop/shortcut.hpp"
#include "glyfo_desktop/types.hpp"
#include "glyfo_desktop/window.hpp"
