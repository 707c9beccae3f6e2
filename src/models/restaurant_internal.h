#pragma once

#include <QString>
#include <QStringList>

#include "models/restaurant.h"

// Steps of the branch records, for the models and their tests only.
namespace models {

// Names trimmed, blanks and repeats dropped, order kept; never empty ("1" when nothing is left).
QStringList _normalizedCashCounters(const QStringList& counters);

// One fresh entry per counter, in the counters' order, copied (texts trimmed) from the entry of
// the same name when there is one, else the defaults; entries of other names are dropped.
CashCounterSettingsMap _normalizedCashCounterSettings(const CashCounterSettingsMap& settings,
                                                      const QStringList& counters);

}  // namespace models
