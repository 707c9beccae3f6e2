#pragma once

#include <memory>

#include "app/app_services.h"
#include "print/system_printer_query.h"

namespace ui {

// The computer's printers as the printing tool lists them from the print service (CUPS).
class CupsPrinterList final : public app::SystemPrinterList {
 public:
  // The runner and tool of this platform when left out.
  explicit CupsPrinterList(std::shared_ptr<print::ProcessRunner> runner = nullptr,
                           QString toolPath = {});
  void list(QObject* context, Done done) override;

 private:
  print::SystemPrinterQuery query_;
};

}  // namespace ui
