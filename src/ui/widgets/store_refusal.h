#pragma once

// The sentence with which a store operation refused what a screen asked, caught while the
// operation runs, so that the screen shows it where the user is looking (a dialog's error line,
// a snack bar) instead of only in the status line.
//
// Use:
//   ui::RefusalCatcher refusal(store);
//   store.toggleRight(user, key);
//   if (refusal.caught()) ui::showSnackBar(this, refusal.sentence());

#include <QMetaObject>
#include <QString>

namespace store {
class InMemoryPosStore;
}

namespace ui {

class RefusalCatcher {
 public:
  explicit RefusalCatcher(store::InMemoryPosStore& store);
  ~RefusalCatcher();
  RefusalCatcher(const RefusalCatcher&) = delete;
  RefusalCatcher& operator=(const RefusalCatcher&) = delete;

  bool caught() const { return caught_; }
  // The last sentence caught ("" when none).
  const QString& sentence() const { return sentence_; }

 private:
  QMetaObject::Connection connection_;
  QString sentence_;
  bool caught_ = false;
};

}  // namespace ui
