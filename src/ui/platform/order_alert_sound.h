#pragma once

// The alert sound of this PC: a short built-in chime played through Qt Multimedia.
//
// Use (by the program's main):
//   services.createOrderAlertSound = [] { return ui::makeOrderAlertSound(); };
// Where no audio device can play it, play() finishes at once and lastError() names the reason.

#include <memory>

#include "app/app_services.h"

namespace ui {

std::unique_ptr<app::OrderAlertSound> makeOrderAlertSound();

}  // namespace ui
