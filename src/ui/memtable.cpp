/*
 * Keeps records in memory and shows them through a filtered, sorted view with a cursor. rows_ owns
 * the records in insertion order, while view_ and current_ hold plain pointers into them, so any
 * change to rows_ has to be followed by rebuildView() or by clearing both. Changes are made in
 * buffer_: append() or edit() fills it, Field::setValue() alters it, and post() stores it or
 * cancel() drops it. Observers are told after each step through notify().
 */
#include "ui/memtable.h"

#include <algorithm>

#include "util/text.h"

namespace ui {
namespace {

// Cuts a UTF-8 text to at most n characters without splitting one.
std::string cutChars(const std::string& s, int n) {
  // Bytes of the form 10xxxxxx continue a character and are not counted. For "ação" with n = 2,
  // the third character starts at byte 3, so the result is the three bytes of "aç".
  int count = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (count == n) return s.substr(0, i);
      ++count;
    }
  }
  return s;
}

// Null sorts first; integers before texts.
int compareValues(const Value& a, const Value& b) {
  if (a.index() != b.index()) return a.index() < b.index() ? -1 : 1;
  if (auto* x = std::get_if<std::int64_t>(&a)) {
    auto y = std::get<std::int64_t>(b);
    return *x < y ? -1 : (*x > y ? 1 : 0);
  }
  if (auto* x = std::get_if<std::string>(&a)) return x->compare(std::get<std::string>(b));
  return 0;
}

}  // namespace

bool isNull(const Value& v) { return std::holds_alternative<std::monostate>(v); }

std::string valueText(const Value& v) {
  if (auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  return "";
}

std::int64_t valueInt(const Value& v) {
  if (auto* i = std::get_if<std::int64_t>(&v)) return *i;
  if (auto* s = std::get_if<std::string>(&v)) {
    try {
      std::size_t used = 0;
      long long n = std::stoll(*s, &used);
      // The whole text must be a number: "12" gives 12 but "12a" gives 0. Empty or out-of-range
      // text makes stoll throw, which also ends as 0.
      return used == s->size() ? n : 0;
    } catch (...) {
      return 0;
    }
  }
  return 0;
}

// ---------------------------------------------------------------- Field

const std::string& Field::name() const { return table_->defs_[index_].name; }
FieldType Field::type() const { return table_->defs_[index_].type; }
int Field::size() const { return table_->defs_[index_].size; }

// Reads the buffer during an insert or edit, otherwise the cursor's record; with no record the
// value is null.
Value Field::value() const {
  const MemTable::Record* r = table_->currentRecord();
  if (!r) return Value{};
  return (*r)[index_];
}

bool Field::isNull() const { return ui::isNull(value()); }
std::int64_t Field::asInteger() const { return valueInt(value()); }
std::string Field::asString() const { return valueText(value()); }

// Changes only the buffer, after fitting the value to the field's type and size; the stored record
// is untouched until post().
void Field::setValue(const Value& v) {
  if (table_->state_ != MemTable::State::Insert && table_->state_ != MemTable::State::Edit)
    throw TableError("Tabela " + table_->name_ + " não está em modo de edição");
  table_->buffer_[index_] = table_->fitValue(index_, v);
}

// ---------------------------------------------------------------- MemTable

MemTable::MemTable(std::string name) : name_(std::move(name)) {}
MemTable::~MemTable() = default;

void MemTable::addField(const std::string& name, FieldType type, int size) {
  // Records get one slot per field when they are appended, so the field list must not grow while
  // any exist.
  if (active()) throw TableError("Tabela " + name_ + " aberta: campos não podem ser definidos");
  if (fieldIndex(name) >= 0) throw TableError("Campo duplicado: " + name);
  defs_.push_back(FieldDef{name, type, size});
  fields_.push_back(std::unique_ptr<Field>(new Field(this, static_cast<int>(defs_.size()) - 1)));
}

int MemTable::fieldIndex(const std::string& name) const {
  for (std::size_t i = 0; i < defs_.size(); ++i)
    if (text::iequals(defs_[i].name, name)) return static_cast<int>(i);
  return -1;
}

Field* MemTable::findField(const std::string& name) {
  int i = fieldIndex(name);
  return i < 0 ? nullptr : fields_[i].get();
}

Field& MemTable::fieldByName(const std::string& name) {
  Field* f = findField(name);
  if (!f) throw TableError("Campo não encontrado: " + name);
  return *f;
}

// Checking the names here lets rebuildView() use the column numbers without testing for -1. The
// index has no effect until setIndexName() selects it.
void MemTable::addIndex(const std::string& name, const std::vector<std::string>& fields) {
  for (const auto& f : fields)
    if (fieldIndex(f) < 0) throw TableError("Campo do índice não encontrado: " + f);
  indexDefs_.emplace_back(name, fields);
}

// An empty name turns sorting off and brings back insertion order. An unknown name throws before
// anything is changed.
void MemTable::setIndexName(const std::string& name) {
  if (!name.empty()) {
    bool found = std::any_of(indexDefs_.begin(), indexDefs_.end(),
                             [&](const auto& d) { return text::iequals(d.first, name); });
    if (!found) throw TableError("Índice não encontrado: " + name);
  }
  indexName_ = name;
  if (active()) {
    rebuildView();
    notify(Change::Data);
  }
}

void MemTable::setFilter(std::function<bool(const MemTable&, const Record&)> pred) {
  // A new predicate matters at once only while filtering is on; otherwise it waits for
  // setFiltered(true).
  filter_ = std::move(pred);
  if (active() && filtered_) {
    rebuildView();
    notify(Change::Data);
  }
}

void MemTable::setFiltered(bool on) {
  filtered_ = on;
  if (active()) {
    rebuildView();
    notify(Change::Data);
  }
}

void MemTable::open() {
  if (active()) return;
  if (defs_.empty()) throw TableError("Tabela " + name_ + " sem campos");
  state_ = State::Browse;
  rows_.clear();
  rebuildView();
  notify(Change::Opened);
}

void MemTable::close() {
  if (!active()) return;
  state_ = State::Inactive;
  rows_.clear();
  // The view and cursor point into the rows just freed, so they are cleared before observers run.
  view_.clear();
  current_ = nullptr;
  eof_ = bof_ = true;
  notify(Change::Closed);
}

void MemTable::emptyDataSet() {
  requireActive();
  if (state_ != State::Browse) cancel();
  rows_.clear();
  // current_ still holds a freed address here; rebuildView() only compares it, finds it missing
  // from the empty view and resets it.
  rebuildView();
  notify(Change::Data);
}

void MemTable::requireActive() const {
  if (!active()) throw TableError("Tabela " + name_ + " fechada");
}

void MemTable::append() {
  requireActive();
  // A pending insert or edit is stored, not lost, when another append begins.
  if (state_ != State::Browse) post();
  buffer_.assign(defs_.size(), Value{});
  // Set before onNewRecord so that the handler can fill in defaults through Field::setValue().
  // current_ stays where it was, so cancel() returns to that record.
  state_ = State::Insert;
  if (onNewRecord) onNewRecord(*this);
  notify(Change::State);
}

void MemTable::edit() {
  requireActive();
  if (state_ == State::Insert || state_ == State::Edit) return;
  if (!current_) throw TableError("Tabela " + name_ + " vazia: nada para editar");
  buffer_ = *current_;
  state_ = State::Edit;
  notify(Change::State);
}

// A new record becomes the cursor's record; an edited one is overwritten in place, which keeps its
// address and the pointers to it valid. If the filter then rejects it, rebuildView() moves the
// cursor to the first visible record.
void MemTable::post() {
  requireActive();
  if (state_ == State::Browse) return;
  if (state_ == State::Insert) {
    rows_.push_back(std::make_shared<Record>(std::move(buffer_)));
    current_ = rows_.back().get();
  } else if (current_) {
    *current_ = std::move(buffer_);
  }
  buffer_.clear();
  state_ = State::Browse;
  rebuildView();
  notify(Change::Data);
}

void MemTable::cancel() {
  if (state_ != State::Insert && state_ != State::Edit) return;
  buffer_.clear();
  state_ = State::Browse;
  notify(Change::State);
}

void MemTable::remove() {
  requireActive();
  if (state_ != State::Browse) cancel();
  if (!current_) throw TableError("Tabela " + name_ + " vazia: nada para excluir");
  // The position must be read before the record goes. Removing record 3 of 5 selects index min(2,
  // 3) = 2, the former record 4; removing record 5 selects index min(4, 3) = 3, the new last one.
  int pos = recNo();
  Record* gone = current_;
  rows_.erase(
      std::remove_if(rows_.begin(), rows_.end(), [&](const auto& r) { return r.get() == gone; }),
      rows_.end());
  current_ = nullptr;
  rebuildView();
  if (!view_.empty()) current_ = view_[std::min<std::size_t>(pos - 1, view_.size() - 1)];
  eof_ = bof_ = view_.empty();
  notify(Change::Data);
}

// Filters, then sorts, then repairs the cursor: it stays on its record if that is still visible,
// otherwise it goes to the first one, or to null when the view is empty.
void MemTable::rebuildView() {
  view_.clear();
  for (auto& r : rows_)
    if (!filtered_ || !filter_ || filter_(*this, *r)) view_.push_back(r.get());
  if (!indexName_.empty()) {
    std::vector<int> cols;
    for (const auto& d : indexDefs_)
      if (text::iequals(d.first, indexName_))
        for (const auto& f : d.second) cols.push_back(fieldIndex(f));
    // The first differing column decides. The sort is stable, so records with equal keys keep
    // their insertion order.
    std::stable_sort(view_.begin(), view_.end(), [&](const Record* a, const Record* b) {
      for (int c : cols) {
        int cmp = compareValues((*a)[c], (*b)[c]);
        if (cmp != 0) return cmp < 0;
      }
      return false;
    });
  }
  if (current_ && std::find(view_.begin(), view_.end(), current_) == view_.end())
    current_ = nullptr;
  if (!current_ && !view_.empty()) current_ = view_.front();
  eof_ = bof_ = view_.empty();
}

const MemTable::Record* MemTable::currentRecord() const {
  if (state_ == State::Insert || state_ == State::Edit) return &buffer_;
  return current_;
}

// Null passes through for either type. An Integer field turns text into a number, so "abc" becomes
// 0; other fields store text, cut to size characters when size is above 0.
Value MemTable::fitValue(int index, const Value& v) const {
  const FieldDef& d = defs_[index];
  if (isNull(v)) return v;
  if (d.type == FieldType::Integer) {
    if (auto* s = std::get_if<std::string>(&v)) return Value{valueInt(Value{*s})};
    return v;
  }
  std::string s = valueText(v);
  if (d.size > 0) s = cutChars(s, d.size);
  return Value{s};
}

int MemTable::recordCount() const { return static_cast<int>(view_.size()); }

int MemTable::recNo() const {
  if (!current_) return 0;
  auto it = std::find(view_.begin(), view_.end(), current_);
  return it == view_.end() ? 0 : static_cast<int>(it - view_.begin()) + 1;
}

void MemTable::setRecNo(int n) {
  requireActive();
  if (view_.empty()) return;
  // Posting can add, hide or reorder records, so it comes before the clamp and the lookup. With 4
  // records, 0 then becomes 1 and 9 becomes 4.
  if (state_ != State::Browse) post();
  n = std::clamp(n, 1, recordCount());
  Record* target = view_[n - 1];
  eof_ = bof_ = false;
  // Landing on the same record clears the end flags but sends no Cursor notification.
  if (target == current_) return;
  current_ = target;
  notify(Change::Cursor);
}

void MemTable::first() {
  requireActive();
  if (view_.empty()) {
    eof_ = bof_ = true;
    return;
  }
  setRecNo(1);
  // Set after setRecNo(), which clears both flags.
  bof_ = true;
}

void MemTable::last() {
  requireActive();
  if (view_.empty()) {
    eof_ = bof_ = true;
    return;
  }
  setRecNo(recordCount());
  eof_ = true;
}

void MemTable::next() {
  requireActive();
  int n = recNo();
  // On the last record the cursor stays put and only eof_ is set, so a loop that runs until eof_
  // visits that record before it ends.
  if (n == 0 || n >= recordCount()) {
    eof_ = true;
    return;
  }
  setRecNo(n + 1);
}

void MemTable::prior() {
  requireActive();
  int n = recNo();
  if (n <= 1) {
    bof_ = true;
    return;
  }
  setRecNo(n - 1);
}

// Takes a 0-based row of the view and reads the stored record, so unposted changes in the buffer
// do not show.
const MemTable::Record& MemTable::recordAt(int row) const {
  if (row < 0 || row >= recordCount())
    throw TableError("Registro fora da tabela: " + std::to_string(row));
  return *view_[row];
}

Value MemTable::valueAt(int row, const std::string& field) const {
  int i = fieldIndex(field);
  if (i < 0) throw TableError("Campo não encontrado: " + field);
  return recordAt(row)[i];
}

int MemTable::addObserver(std::function<void(Change)> fn) {
  observers_.emplace_back(nextObserver_, std::move(fn));
  return nextObserver_++;
}

void MemTable::removeObserver(int id) {
  observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                  [&](const auto& o) { return o.first == id; }),
                   observers_.end());
}

void MemTable::notify(Change c) {
  // A callback may add or remove observers, which would invalidate iteration over the live list;
  // the copy fixes who is called in this round.
  auto copy = observers_;
  for (auto& o : copy) o.second(c);
}

}  // namespace ui
