#pragma once
// An in-memory table: typed fields with sizes, a cursor, append/edit/post, a
// new-record event, one active ascending index, a filter, record numbers. It is the
// data behind a ui::Grid. Main thread only. Misuse (a missing field, posting while
// browsing, editing a closed table) throws ui::TableError.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace ui {

class TableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class FieldType { Integer, String };

struct FieldDef {
  std::string name;
  FieldType type = FieldType::Integer;
  int size = 0;  // characters, for String fields
};

// A field value: null, an integer or a text.
using Value = std::variant<std::monostate, std::int64_t, std::string>;

bool isNull(const Value& v);
// The value as text ("" for null), as an integer (0 for null or a text that is no number).
std::string valueText(const Value& v);
std::int64_t valueInt(const Value& v);

class MemTable;

// A field of the table; reads and writes go to the current record (or, while
// appending or editing, to the record being changed).
class Field {
 public:
  const std::string& name() const;
  FieldType type() const;
  int size() const;

  Value value() const;
  bool isNull() const;
  std::int64_t asInteger() const;
  std::string asString() const;
  // Texts longer than the field are cut to its size (whole characters).
  void setValue(const Value& v);
  void setInteger(std::int64_t v) { setValue(Value{v}); }
  void setString(const std::string& v) { setValue(Value{v}); }
  void clear() { setValue(Value{}); }

 private:
  friend class MemTable;
  Field(MemTable* table, int index) : table_(table), index_(index) {}
  MemTable* table_;
  int index_;
};

class MemTable {
 public:
  enum class State { Inactive, Browse, Insert, Edit };
  enum class Change { Opened, Closed, Data, Cursor, State };
  using Record = std::vector<Value>;

  explicit MemTable(std::string name = "");
  ~MemTable();
  MemTable(const MemTable&) = delete;
  MemTable& operator=(const MemTable&) = delete;

  const std::string& name() const { return name_; }

  // Field definitions, only while closed.
  void addField(const std::string& name, FieldType type, int size = 0);
  const std::vector<FieldDef>& fieldDefs() const { return defs_; }
  int fieldIndex(const std::string& name) const;  // -1 when missing (names without case)
  Field& fieldByName(const std::string& name);    // throws when missing
  Field* findField(const std::string& name);

  // Indexes: name and the fields it sorts by, ascending. Only one is active.
  void addIndex(const std::string& name, const std::vector<std::string>& fields);
  void setIndexName(const std::string& name);  // "" = insertion order
  const std::string& indexName() const { return indexName_; }

  // Filter: only records the predicate accepts are visible, while filtered is on.
  void setFilter(std::function<bool(const MemTable&, const Record&)> pred);
  void setFiltered(bool on);
  bool filtered() const { return filtered_; }

  void open();
  void close();  // drops every record, as the in-memory table does
  bool active() const { return state_ != State::Inactive; }
  State state() const { return state_; }
  void emptyDataSet();

  // Editing. append() starts a new record (onNewRecord runs), edit() changes the
  // current one, post() stores it, cancel() drops the change.
  void append();
  void edit();
  void post();
  void cancel();
  void remove();  // deletes the current record
  std::function<void(MemTable&)> onNewRecord;

  // The cursor over the visible records in index order.
  int recordCount() const;
  // 1-based position of the current record; 0 when there is none.
  int recNo() const;
  void setRecNo(int n);
  void first();
  void last();
  void next();
  void prior();
  bool eof() const { return eof_; }
  bool bof() const { return bof_; }
  bool isEmpty() const { return recordCount() == 0; }

  // Read access by visible position (0-based), without moving the cursor.
  const Record& recordAt(int row) const;
  Value valueAt(int row, const std::string& field) const;

  // Observers (grids and views): called after every change.
  int addObserver(std::function<void(Change)> fn);
  void removeObserver(int id);

 private:
  friend class Field;
  Record& editBuffer();
  const Record* currentRecord() const;
  void rebuildView();
  void requireActive() const;
  void notify(Change c);
  Value fitValue(int index, const Value& v) const;

  std::string name_;
  std::vector<FieldDef> defs_;
  std::vector<std::unique_ptr<Field>> fields_;
  std::vector<std::pair<std::string, std::vector<std::string>>> indexDefs_;
  std::string indexName_;
  std::function<bool(const MemTable&, const Record&)> filter_;
  bool filtered_ = false;

  State state_ = State::Inactive;
  std::vector<std::shared_ptr<Record>> rows_;  // insertion order
  std::vector<Record*> view_;                  // visible, in index order
  Record* current_ = nullptr;
  Record buffer_;
  bool eof_ = true;
  bool bof_ = true;
  int nextObserver_ = 1;
  std::vector<std::pair<int, std::function<void(Change)>>> observers_;
};

}  // namespace ui
