/*
 * Passes a list's change notices on to its one observer and does nothing while none is set.
 * Insertions, removals and resets are told in pairs around the list's own edit; changedRows stands
 * alone and drops empty ranges.
 */
#include "books/kept_rows.h"

namespace books {

void KeptRows::aboutToInsert(int first, int count) const {
  if (observer_) observer_->rowsAboutToBeInserted(first, count);
}
void KeptRows::inserted() const {
  if (observer_) observer_->rowsInserted();
}
void KeptRows::aboutToRemove(int first, int count) const {
  if (observer_) observer_->rowsAboutToBeRemoved(first, count);
}
void KeptRows::removed() const {
  if (observer_) observer_->rowsRemoved();
}
void KeptRows::changedRows(int first, int count) const {
  if (observer_ && count > 0) observer_->rowsChanged(first, count);
}
void KeptRows::aboutToReset() const {
  if (observer_) observer_->rowsAboutToBeReset();
}
void KeptRows::wasReset() const {
  if (observer_) observer_->rowsReset();
}

}  // namespace books
