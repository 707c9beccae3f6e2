#pragma once

// A list of rows that the kept books (kept_books.h) keep up to date as the store changes: a
// table model shows it and is told of each change as it is made, rows inserted, removed or
// changed, so a refresh costs the rows that changed, never the whole list.
//
//   auto journal = kept.journal(std::nullopt);   // kept while held
//   journal->setObserver(&model);                // told of each change from now on
//   const books::JournalLine line = journal->row(0);   // the newest

#include <vector>

namespace books {

class KeptRows {
 public:
  // What a view of the rows is told, in the order a Qt model tells its views: before a change of
  // the list (with the first row and the number of rows), and after it.
  class Observer {
   public:
    virtual ~Observer() = default;
    virtual void rowsAboutToBeInserted(int first, int count) = 0;
    virtual void rowsInserted() = 0;
    virtual void rowsAboutToBeRemoved(int first, int count) = 0;
    virtual void rowsRemoved() = 0;
    virtual void rowsChanged(int first, int count) = 0;
    virtual void rowsAboutToBeReset() = 0;
    virtual void rowsReset() = 0;
  };

  KeptRows() = default;
  KeptRows(const KeptRows&) = delete;
  KeptRows& operator=(const KeptRows&) = delete;
  virtual ~KeptRows() = default;

  virtual int rowCount() const = 0;
  // One observer at a time; null for none.
  void setObserver(Observer* observer) { observer_ = observer; }
  Observer* observer() const { return observer_; }

 protected:
  // For the lists: tell the observer, if any.
  void aboutToInsert(int first, int count) const;
  void inserted() const;
  void aboutToRemove(int first, int count) const;
  void removed() const;
  void changedRows(int first, int count) const;
  void aboutToReset() const;
  void wasReset() const;

 private:
  Observer* observer_ = nullptr;
};

template <typename Row>
class KeptList : public KeptRows {
 public:
  // Row 0 is the first the table shows.
  virtual Row row(int index) const = 0;
  std::vector<Row> rows() const {
    std::vector<Row> all;
    all.reserve(static_cast<std::size_t>(rowCount()));
    for (int i = 0; i < rowCount(); ++i) all.push_back(row(i));
    return all;
  }
};

}  // namespace books
