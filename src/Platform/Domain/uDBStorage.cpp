/*
 * Maps the storage's group, item and value calls onto SQL run through a TDBConnector. For writing,
 * DoActivate pushes a TDBContext for a table onto FGroupList, reusing an idle one of the same tag
 * when there is one. DoWriteItem then collects id, log_id and the written values as named
 * parameters, and Commit builds, caches and runs an insert, update or delete. For reading,
 * DoReadGroup pushes an open result set that DoReadValue and the related calls read from, filtered
 * by the key parameters of the enclosing write context. Schema sync, counters, the change log and
 * transactions are handed to the connector in the same way.
 */
#include "src/Platform/Domain/uDBStorage.h"

#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <climits>

#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uDomainUtils.h"
#include "src/Platform/uDateUtils.h"
#include "src/Platform/uException.h"
#include "src/Platform/uFormat.h"
#include "src/Platform/uJSON.h"
#include "src/Platform/uTextCodec.h"

static constexpr const char* cModulePath = "src/Platform/Domain/uDBStorage";

namespace {

// Table of the ID and code counters; DoSyncGroupDef matches it without regard to case, creates it
// with a nullable id and gives it no primary key.
const QString cNumerators = QStringLiteral("numerators");

// Used for DDL and select text; insert, update and delete statements quote names through
// AppendQuoted instead.
QString Quote(const QString& AName) {
  return TDBConnector::QuoteIdentifier(AName);
}

// Named parameters are ":name": a column whose name cannot be one is refused
// instead of producing a statement that binds the wrong value. Declared
// storage names follow the same rule, checked for every written value here.
void CheckParameterName(const QString& AName) {
  TV_ASSERT(IsStorageIdentifier(AName), QStringLiteral("Wrong column name \"") + AName + QStringLiteral("\""));
}

// The "fields" object of a log row. Valid UTF-8 is parsed as it comes (it is
// the text's own encoding); anything else, or a text that starts with a byte
// order mark (which reading it as text drops), is read as text first.
std::unique_ptr<TJSONObject> FieldsJSON(const QByteArray& AUtf8) {
  if (!IsValidUtf8(AUtf8) || AUtf8.startsWith("\xEF\xBB\xBF"))
    return TJSONObject::LoadFromText(QString::fromUtf8(AUtf8));
  std::unique_ptr<TJSONValue> root = TJSONObject::ParseJSONValue(AUtf8);
  // Only an object is kept: an array or scalar root gives none, which DoReadChanges then records
  // as BadFields text.
  if (!dynamic_cast<TJSONObject*>(root.get())) return nullptr;
  return std::unique_ptr<TJSONObject>(static_cast<TJSONObject*>(root.release()));
}

}  // namespace

// --- TDBContext ---

void TDBContext::AddParameter(std::unique_ptr<TBaseParameter> AParameter, bool AIsKey) {
  // Every stored parameter passes this check, blob parameters and newly made simple ones alike.
  CheckParameterName(AParameter->Name());
  (AIsKey ? FKeyParameters : FParameters).push_back(std::move(AParameter));
}

// Value parameters are searched before key ones, so a name present in both lists resolves to the
// value parameter.
const TBaseParameter* TDBContext::ParameterByName(const QString& AName) const {
  for (const auto& parameter : FParameters)
    if (parameter->Name() == AName) return parameter.get();
  for (const auto& parameter : FKeyParameters)
    if (parameter->Name() == AName) return parameter.get();
  return nullptr;
}

void TDBContext::AddSimpleParameter(const QString& AName, const Variant& AValue, bool AIsKey, TFieldKind AFieldKind) {
  // The spare one of the name: mostly the one after the last found, and
  // mostly under the very text given before.
  auto matches = [&AName](const std::unique_ptr<TSimpleParameter>& ASpare) {
    return ASpare && SameName(ASpare->Name(), AName);
  };
  // FSpareNext is a hint for the usual case. Example: after a row of id, log_id, name, the spares
  // are [id, log_id, name], so the next row finds id at 0, log_id at 1 and name at 2 without a
  // search.
  size_t at = FSpareNext;
  if (at >= FSpare.size() || !matches(FSpare[at]))
    at = static_cast<size_t>(std::find_if(FSpare.begin(), FSpare.end(), matches) - FSpare.begin());
  if (at < FSpare.size()) {
    // Moving the spare out leaves a null slot; matches rejects null slots, so one spare is never
    // handed out twice in a row.
    std::unique_ptr<TSimpleParameter>& spare = FSpare[at];
    spare->Assign(AValue, AIsKey, AFieldKind);
    (AIsKey ? FKeyParameters : FParameters).push_back(std::move(spare));
    FSpareNext = at + 1;
    return;
  }
  // No spare of this name exists; the new parameter becomes a spare after the next non-empty
  // Clear.
  AddParameter(std::make_unique<TSimpleParameter>(AName, AValue, AIsKey, AFieldKind), AIsKey);
}

void TDBContext::Clear() {
  // An empty context keeps the spare ones of the last row.
  if (FParameters.empty() && FKeyParameters.empty()) return;
  // Spares this row did not reuse are dropped, so the pool ends up holding only the simple
  // parameters of the last non-empty row.
  FSpare.clear();
  FSpareNext = 0;
  // Keys first: a row writes its identifier before its values.
  for (auto* list : {&FKeyParameters, &FParameters}) {
    for (auto& parameter : *list)
      if (parameter->ParamKind() == pkSimple) {
        // Only simple parameters are recycled; blob parameters are freed by the list's clear
        // below.
        auto* simple = static_cast<TSimpleParameter*>(parameter.release());
        // Nothing the row's values hold on to is kept; a spare's number is
        // never read, as the next use assigns it first.
        if (simple->Value().VarType() == varString) simple->Assign(Variant::Null(), false, fkNotDefined);
        FSpare.emplace_back(simple);
      }
    list->clear();
  }
}

namespace {

// Appends "name" quoted as an identifier.
void AppendQuoted(QString& AText, const QString& AName) {
  AText += QLatin1Char('"');
  // Embedded quotes are doubled: the name a"b becomes "a""b".
  if (AName.contains(QLatin1Char('"'))) {
    QString escaped = AName;
    AText += escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  } else {
    AText += AName;
  }
  AText += QLatin1Char('"');
}

// "a" = :a<separator>"b" = :b
void AppendAssignments(QString& AText, const std::vector<std::unique_ptr<TBaseParameter>>& AParameters,
                       QLatin1String ASeparator) {
  bool first = true;
  for (const auto& parameter : AParameters) {
    // The separator goes between items, never after the last one.
    if (!first) AText += ASeparator;
    first = false;
    AppendQuoted(AText, parameter->Name());
    AText += QLatin1String(" = :");
    AText += parameter->Name();
  }
}

// "dd.mm.yy hh:nn:ss", made for every change set read from the log.
QString LogTimeText(TDateTime ATime) {
  int year, month, day, hour, minute, second, ms;
  DecodeDateTime(ATime, year, month, day, hour, minute, second, ms);
  char16_t text[17];
  auto put = [&text](int AAt, int AValue) {
    // Only the last two digits of each value are written, so day 5 gives "05" and a year ending in
    // 07 gives "07".
    text[AAt] = static_cast<char16_t>(u'0' + AValue / 10 % 10);
    text[AAt + 1] = static_cast<char16_t>(u'0' + AValue % 10);
  };
  put(0, day);
  text[2] = u'.';
  put(3, month);
  text[5] = u'.';
  put(6, year % 100);
  text[8] = u' ';
  put(9, hour);
  text[11] = u':';
  put(12, minute);
  text[14] = u':';
  put(15, second);
  // Exactly 17 UTF-16 units with no terminator; the length is passed explicitly.
  return QString(reinterpret_cast<const QChar*>(text), 17);
}

}  // namespace

bool TDBContext::IsBuiltFor(const TBuiltSQL& ABuilt) const {
  // A cached statement is valid only for the same key count and the same names in the same order
  // (values first, then keys), compared with SameName.
  if (ABuilt.KeyCount != FKeyParameters.size() || ABuilt.Names.size() != FParameters.size() + FKeyParameters.size())
    return false;
  size_t i = 0;
  for (const auto* list : {&FParameters, &FKeyParameters})
    for (const auto& parameter : *list)
      if (!SameName(ABuilt.Names[i++], parameter->Name())) return false;
  return true;
}

QString TDBContext::BuildSQL(TEntitySaveAction AAction) const {
  // Actions ordered after esaDelete build no statement and never index FBuilt.
  if (AAction > esaDelete) return QString();
  TBuiltSQL& built = FBuilt[AAction];
  // Consecutive rows of one table usually write the same names, so the statement text is rebuilt
  // only when the names change.
  if (!IsBuiltFor(built)) {
    built.Names.clear();
    for (const auto* list : {&FParameters, &FKeyParameters})
      for (const auto& parameter : *list) built.Names.push_back(parameter->Name());
    built.KeyCount = FKeyParameters.size();
    built.SQL = DoBuildSQL(AAction);
  }
  return built.SQL;
}

// One string, no lists of pieces.
QString TDBContext::DoBuildSQL(TEntitySaveAction AAction) const {
  QString sql;
  // Reserves about 64 characters plus 24 per parameter up front, so appending rarely reallocates.
  sql.reserve(64 + 24 * static_cast<qsizetype>(FParameters.size() + FKeyParameters.size()));
  switch (AAction) {
    case esaInsert: {
      // An insert with no columns yields empty text, which Commit skips.
      if (FParameters.empty() && FKeyParameters.empty()) return QString();
      sql += QLatin1String("insert into ");
      AppendQuoted(sql, FTableName);
      sql += QLatin1String(" (");
      bool first = true;
      for (const auto* list : {&FParameters, &FKeyParameters})
        for (const auto& parameter : *list) {
          if (!first) sql += QLatin1String(", ");
          first = false;
          AppendQuoted(sql, parameter->Name());
        }
      sql += QLatin1String(") values (");
      first = true;
      // Both loops walk values, then keys, so each column lines up with its placeholder.
      for (const auto* list : {&FParameters, &FKeyParameters})
        for (const auto& parameter : *list) {
          sql += first ? QLatin1String(":") : QLatin1String(", :");
          first = false;
          sql += parameter->Name();
        }
      sql += QLatin1Char(')');
      return sql;
    }
    case esaUpdate:
      // An update needs something to set and a key for its where clause; otherwise it yields empty
      // text and nothing runs.
      if (FParameters.empty() || FKeyParameters.empty()) return QString();
      sql += QLatin1String("update ");
      AppendQuoted(sql, FTableName);
      sql += QLatin1String(" set ");
      AppendAssignments(sql, FParameters, QLatin1String(", "));
      sql += QLatin1String(" where ");
      AppendAssignments(sql, FKeyParameters, QLatin1String(" and "));
      return sql;
    case esaDelete:
      // Without key parameters a delete would have no where clause, so it yields empty text
      // instead.
      if (FKeyParameters.empty()) return QString();
      sql += QLatin1String("delete from ");
      AppendQuoted(sql, FTableName);
      sql += QLatin1String(" where ");
      AppendAssignments(sql, FKeyParameters, QLatin1String(" and "));
      return sql;
    case esaNoAction:
      break;
  }
  return QString();
}

const TBaseParameter* TDBContext::BoundParameter(TEntitySaveAction AAction, int AIndex, const QString& AName) const {
  // Insertions and updates name the parameters, then the key ones, in order;
  // the statement's names are the distinct ones in order of first use, so
  // the AIndex-th name found in place AIndex is its first occurrence too.
  if (AAction != esaDelete && AIndex >= 0) {
    // Maps position to parameter. Example: values [log_id, name] and keys [id]: index 2 maps to
    // FKeyParameters[0], matching the update's order log_id, name, id.
    const size_t at = static_cast<size_t>(AIndex);
    const TBaseParameter* placed = at < FParameters.size() ? FParameters[at].get()
                                   : at - FParameters.size() < FKeyParameters.size()
                                       ? FKeyParameters[at - FParameters.size()].get()
                                       : nullptr;
    // Delete statements name only keys, so positions do not line up there; those lookups, and any
    // name mismatch, fall back to a search by name.
    if (placed && SameName(placed->Name(), AName)) return placed;
  }
  return ParameterByName(AName);
}

void TDBContext::Commit(TEntitySaveAction AAction) {
  const QString sql = BuildSQL(AAction);
  if (sql.isEmpty()) return;
  // Names are asked for in the statement's order, once each.
  int index = 0;
  // index is captured by reference so each callback gets the next position.
  FStorage->DBConnector()->SQLExec(
      sql, [this, AAction, &index](const QString& AName) { return BoundParameter(AAction, index++, AName); });
}

// --- TDBStorage ---

TDBStorage::TDBStorage(TDomain* ADomain, const QString& AParams, std::unique_ptr<TDBConnector> AConnector)
    : TStorage(ADomain, AParams), FConnectionString(AParams), FDBConnector(std::move(AConnector)) {}

TDBStorage::~TDBStorage() {
  // Contexts and open result sets are released before the connection closes; an exception from
  // disconnecting is swallowed so the destructor does not throw.
  FGroupList.clear();
  try {
    FDBConnector->Disconnect();
  } catch (...) {
  }
}

TDBContext* TDBStorage::CurrentContext() const {
  // Read groups pushed by DoReadGroup hold only a data set, so a write made during a read lands in
  // the nearest enclosing write group.
  for (auto it = FGroupList.rbegin(); it != FGroupList.rend(); ++it)
    if (it->Context) return it->Context.get();
  return nullptr;
}

TDataSet* TDBStorage::CurrentDataSet() const {
  // The innermost open result set, skipping write groups.
  for (auto it = FGroupList.rbegin(); it != FGroupList.rend(); ++it)
    if (it->DataSet) return it->DataSet.get();
  return nullptr;
}

std::vector<std::unique_ptr<TDBContext>>& TDBStorage::IdleContexts(const QString& ATag) {
  // Remembers the last pool looked up, so repeated activations of one tag skip the lookup;
  // operator[] creates an empty pool for a new tag.
  if (!FLastIdle || !SameName(FLastIdleTag, ATag)) {
    FLastIdle = &FIdleContexts[ATag];
    FLastIdleTag = ATag;
  }
  return *FLastIdle;
}

void TDBStorage::DoActivate(const QString& ATag) {
  std::vector<std::unique_ptr<TDBContext>>& idle = IdleContexts(ATag);
  std::unique_ptr<TDBContext> context;
  // A reused context keeps its cached statements and spare parameters from earlier rows.
  if (idle.empty()) {
    context = std::make_unique<TDBContext>(this, ATag);
  } else {
    context = std::move(idle.back());
    idle.pop_back();
  }
  FGroupList.push_back({std::move(context), nullptr});
}

void TDBStorage::DoDeactivate() {
  if (FGroupList.empty()) return;
  // Only write groups carry a context; it is cleared and returned to the pool keyed by its own
  // table name.
  if (std::unique_ptr<TDBContext> context = std::move(FGroupList.back().Context)) {
    context->Clear();
    IdleContexts(context->TableName()).push_back(std::move(context));
  }
  FGroupList.pop_back();
}

void TDBStorage::DoWriteValue(const QString& ATag, TFieldKind AFieldKind, const Variant& AValue, bool AIsKey) {
  TDBContext* context = CurrentContext();
  TV_ASSERT(context, QStringLiteral("There is no active group for writing"));
  context->AddSimpleParameter(ATag, AValue, AIsKey, AFieldKind);
}

void TDBStorage::DoWriteStream(const QString& ATag, const TStream* AStream) {
  TDBContext* context = CurrentContext();
  TV_ASSERT(context, QStringLiteral("There is no active group for writing"));
  context->AddParameter(std::make_unique<TBlobParameter>(ATag, AStream), false);
}

void TDBStorage::DoWriteItem(int AID, int ALogID, TEntitySaveAction ASaveAction, const TStorageFunc& AWriteFunc) {
  TDBContext* context = CurrentContext();
  TV_ASSERT(context, QStringLiteral("There is no active group for writing"));
  // Starting from a clear context means the row holds only id (a key, so it forms the where
  // clause), log_id and what AWriteFunc writes.
  context->Clear();
  try {
    DoWriteValue(QStringLiteral("id"), fkInteger, AID, true);
    DoWriteValue(QStringLiteral("log_id"), fkInteger, ALogID, false);
    if (AWriteFunc) AWriteFunc(this);
    context->Commit(ASaveAction);
  } catch (...) {
    // Clearing on failure keeps a failed row's parameters out of the next row.
    context->Clear();
    throw;
  }
  context->Clear();
}

void TDBStorage::DoReadGroup(const QString& ATag, const TStorageFunc& AReadFunc) {
  QString sql = QStringLiteral("select * from ") + Quote(ATag);
  TDBContext* context = CurrentContext();
  QStringList conditions;
  // Key parameters of the enclosing write context other than id become equality conditions, bound
  // by name from that context.
  if (context)
    for (const auto& parameter : context->KeyParameters())
      if (parameter->Name() != QLatin1String("id"))
        conditions << Quote(parameter->Name()) + QStringLiteral(" = :") + parameter->Name();
  if (!conditions.isEmpty()) sql += QStringLiteral(" where ") + conditions.join(QStringLiteral(" and "));
  auto rows = FDBConnector->SQLOpen(
      sql, [context](const QString& AName) { return context ? context->ParameterByName(AName) : nullptr; });
  FGroupList.push_back({nullptr, std::move(rows)});
  // Size after the push; resizing to level - 1 pops this data set together with anything the
  // callback left above it, on success or on exception.
  const size_t level = FGroupList.size();
  try {
    TDataSet* dataSet = FGroupList.back().DataSet.get();
    while (dataSet->Next())
      if (AReadFunc) AReadFunc(this);
  } catch (...) {
    FGroupList.resize(level - 1);
    throw;
  }
  FGroupList.resize(level - 1);
}

Variant TDBStorage::DoReadValue(const QString& ATag, TFieldKind AFieldKind) {
  TDataSet* dataSet = CurrentDataSet();
  // Outside any read group every value reads as null.
  if (!dataSet) return Variant::Null();
  return dataSet->FieldValue(ATag, AFieldKind);
}

bool TDBStorage::DoReadIntegerValue(const QString& ATag, TFieldKind AFieldKind, int32_t& AValue) {
  // These kinds read alike from every engine; others convert their own way.
  TDataSet* dataSet = CurrentDataSet();
  if (!dataSet || (AFieldKind != fkInteger && AFieldKind != fkEnum && AFieldKind != fkFlag))
    return TStorage::DoReadIntegerValue(ATag, AFieldKind, AValue);
  return dataSet->FieldInteger(ATag, AValue);
}

std::unique_ptr<TStream> TDBStorage::DoReadStream(const QString& ATag) {
  TDataSet* dataSet = CurrentDataSet();
  if (!dataSet) return nullptr;
  const int index = dataSet->FieldIndex(ATag);
  // A missing column or a null value gives no stream.
  if (index < 0 || dataSet->IsNull(index)) return nullptr;
  return std::make_unique<TStream>(dataSet->Bytes(index));
}

void TDBStorage::CreateTable(const QString& ATable, bool AIsNumerators) {
  // Creates only the id column; the numerators table allows a null id, every other table requires
  // one. DoSyncItemDef adds the other columns.
  FDBConnector->SQLExec(QStringLiteral("CREATE TABLE %1 (%2 %3 %4)")
                            .arg(Quote(ATable), Quote(QStringLiteral("id")), GetColumnTypeName(fkInteger, 0),
                                 AIsNumerators ? QStringLiteral("NULL") : QStringLiteral("NOT NULL")));
}

void TDBStorage::AddColumn(const QString& ATable, const QString& AColumn, const QString& ATypeName) {
  FDBConnector->SQLExec(QStringLiteral("ALTER TABLE %1 ADD %2 %3").arg(Quote(ATable), Quote(AColumn), ATypeName));
}

void TDBStorage::AlterColumn(const QString& ATable, const QString& AColumn, const QString& ATypeName) {
  FDBConnector->SQLExec(
      QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 %3").arg(Quote(ATable), Quote(AColumn), ATypeName));
}

void TDBStorage::DropColumn(const QString& ATable, const QString& AColumn) {
  FDBConnector->SQLExec(QStringLiteral("ALTER TABLE %1 DROP COLUMN %2").arg(Quote(ATable), Quote(AColumn)));
}

bool TDBStorage::SameColumnType(const QString& AActual, const QString& AExpected) const {
  // Compares without spaces and case: "VARCHAR (50)" equals "varchar(50)".
  auto normal = [](QString AText) { return AText.remove(QLatin1Char(' ')).toLower(); };
  return normal(AActual) == normal(AExpected);
}

int TDBStorage::TextColumnSize(const QString& ATypeName) const {
  // Takes the first parenthesised number: "varchar(50)" gives 50. A type with none gives INT_MAX,
  // so it counts as longer than any declared size.
  static const QRegularExpression size(QStringLiteral(R"(\(\s*(\d+)\s*\))"));
  const QRegularExpressionMatch match = size.match(ATypeName);
  if (!match.hasMatch()) return INT_MAX;
  bool ok = false;
  const int value = match.captured(1).toInt(&ok);
  return ok ? value : INT_MAX;
}

const TDBStorage::TColumnInfo* TDBStorage::CurrentColumn(const QString& AName) const {
  auto it = FCurColumns.constFind(AName.toCaseFolded());
  return it == FCurColumns.constEnd() ? nullptr : &it.value();
}

bool TDBStorage::DoSyncGroupDef(const QString& ATag, const std::function<void()>& ASyncFunc) {
  const bool isNumerators = ATag.compare(cNumerators, Qt::CaseInsensitive) == 0;
  // Returns whether the table existed beforehand. A failed creation is logged and the sync goes
  // on.
  const bool existed = TableExists(ATag);
  if (!existed) {
    try {
      CreateTable(ATag, isNumerators);
    } catch (const std::exception& e) {
      WorkingLog(Domain(), QStringLiteral("Error: ") + ExceptionMessage(e));
    }
  }
  FCurTableDef = ATag;
  FCurColumns.clear();
  // Columns are keyed case-folded for CurrentColumn, which DoSyncItemDef uses for each field
  // ASyncFunc reports.
  for (const TColumnInfo& column : TableColumns(ATag)) FCurColumns.insert(column.Name.toCaseFolded(), column);
  if (ASyncFunc) ASyncFunc();
  if (!isNumerators) EnsurePrimaryKey(ATag);
  QStringList declared;
  for (const QString& name : ItemDefsList()) declared << name.toCaseFolded();
  // Columns are read again after the callback; any column other than id that ItemDefsList does not
  // declare is dropped.
  for (const TColumnInfo& column : TableColumns(ATag)) {
    const QString name = column.Name.toCaseFolded();
    if (name == QLatin1String("id") || declared.contains(name)) continue;
    DropColumn(ATag, column.Name);
  }
  // With no current table, a later DoSyncItemDef outside a group sync trips its assertion.
  FCurTableDef.clear();
  FCurColumns.clear();
  return existed;
}

void TDBStorage::DoSyncItemDef(const QString& ATag, TFieldKind AKind, int ASize) {
  // List fields get no column, and id is made together with the table.
  if (AKind == fkList || ATag.compare(QLatin1String("id"), Qt::CaseInsensitive) == 0) return;
  TV_ASSERT(!FCurTableDef.isEmpty(), QStringLiteral("There is no table being synchronised"));
  CheckParameterName(ATag);
  const QString expected = GetColumnTypeName(AKind, ASize);
  if (const TColumnInfo* column = CurrentColumn(ATag)) {
    if (SameColumnType(column->TypeName, expected)) return;
    // A text column that gets shorter keeps the beginning of each text.
    if (AKind == fkString && ASize > 0 && ASize < TextColumnSize(column->TypeName))
      FDBConnector->SQLExec(QStringLiteral("UPDATE %1 SET %2 = substr(%2, 1, %3)")
                                .arg(Quote(FCurTableDef), Quote(column->Name))
                                .arg(ASize));
    AlterColumn(FCurTableDef, column->Name, expected);
  } else {
    AddColumn(FCurTableDef, ATag, expected);
  }
}

void TDBStorage::EnsureNumeratorsTable() {
  // Checked once per storage object; the create statement also tolerates an existing table.
  if (FNumeratorsChecked) return;
  if (!TableExists(cNumerators))
    FDBConnector->SQLExec(QStringLiteral("CREATE TABLE IF NOT EXISTS numerators (id %1 NULL, log_id %1, "
                                         "table_name %2, last_id %1, last_code %1)")
                              .arg(GetColumnTypeName(fkInteger, 0), GetColumnTypeName(fkString, 50)));
  FNumeratorsChecked = true;
}

int TDBStorage::DoCreateIDs(const QString& ATag, int ACount) {
  EnsureNumeratorsTable();
  // Both counters make sure the numerators table exists before the connector hands out numbers.
  return FDBConnector->NewUniqueIDs(ATag, ACount);
}

int TDBStorage::DoCreateCodes(const QString& ATag, int ACount) {
  EnsureNumeratorsTable();
  return FDBConnector->NewUniqueCodes(ATag, ACount);
}

void TDBStorage::UpdateNumerator(const QString& ATag, int ALastID) {
  // A negative last ID leaves the counter alone.
  if (ALastID < 0) return;
  EnsureNumeratorsTable();
  FDBConnector->EnsureNumerator(ATag);
  // The counter never goes down.
  FDBConnector->SQLExec(QStringLiteral("update numerators set last_id = :last_id where table_name = :table_name "
                                       "and (last_id is null or last_id < :last_id)"),
                        {ALastID, ATag});
}

int TDBStorage::DoGetLastLogID() {
  return FDBConnector->GetLastLogID();
}

bool TDBStorage::DoReadChanges(int ALogID, const TChangeSetFunc& AFunc) {
  // An unchanged last log ID means nothing new: returns false without querying. Otherwise it
  // returns true, even when no rows come back.
  if (DoGetLastLogID() == ALogID) return false;
  // The order by the log entry's id keeps the actions of one change set in adjacent rows.
  auto rows = FDBConnector->SQLOpen(
      QStringLiteral("select la.sys_log_id, l.user_name, l.log_time, la.id, la.action_kind_id, la.collection, "
                     "la.entity_id, la.json from sys_log l inner join sys_log_actions la on la.sys_log_id = l.id "
                     "where l.id > :log_id order by l.id, la.action_kind_id, la.collection"),
      {ALogID});
  // One set at a time: the rows of a set are handed over once the next set
  // begins, so the log is never held whole.
  TLogChangeSet set;
  bool open = false;
  // A null column reads as a null value: the column is asked about only then.
  auto integer = [&rows](int AIndex) {
    const Variant value = rows->Value(AIndex, fkInteger);
    return value.IsNull() && rows->IsNull(AIndex) ? 0 : VarToInt(value);
  };
  while (rows->Next()) {
    const int logID = integer(0);
    // A larger log ID starts a new set and hands over the previous one; if AFunc returns false,
    // reading stops.
    if (!open || logID > set.LogID) {
      if (open && !AFunc(set)) return true;
      open = true;
      set.LogID = logID;
      const Variant user = rows->Value(1, fkString);
      set.UserName = user.IsNull() && rows->IsNull(1) ? QString() : VarToStr(user);
      const Variant time = rows->Value(2, fkDateTime);
      // A null time leaves LogTime empty.
      set.LogTime = time.IsNull() ? QString() : LogTimeText(VarToDateTime(time));
      set.Actions.clear();
    }
    TLogAction& action = set.Actions.emplace_back();
    action.ChangeID = integer(3);
    action.Kind = integer(4);
    action.Collection = VarToStr(rows->Value(5, fkString));
    action.EntityID = integer(6);
    // A null json column leaves Fields empty; text that does not parse as an object is kept raw in
    // BadFields.
    if (!rows->IsNull(7)) {
      const QByteArray json = rows->Bytes(7);
      action.Fields = FieldsJSON(json);
      if (!action.Fields) action.BadFields = QString::fromUtf8(json);
    }
  }
  // The last set is handed over after the loop; its callback result does not change the return
  // value.
  if (open) AFunc(set);
  return true;
}

void TDBStorage::DoConnect() {
  try {
    FDBConnector->Connect();
  } catch (const std::exception& e) {
    // A connection error is logged and then rethrown to the caller.
    WorkingLog(Domain(), QStringLiteral("Error: ") + ExceptionMessage(e));
    throw;
  }
}

void TDBStorage::DoDisconnect() {
  // Group entries are dropped first so no context or result set outlives the connection.
  FGroupList.clear();
  FDBConnector->Disconnect();
}

void TDBStorage::DoRebuild() {
  try {
    // A failed disconnect is only logged; after the optional delay, reconnecting throws if it
    // fails.
    DoDisconnect();
  } catch (const std::exception& e) {
    WorkingLog(Domain(), QStringLiteral("Error: ") + ExceptionMessage(e));
  }
  if (FRebuildDelayMs > 0) QThread::msleep(static_cast<unsigned long>(FRebuildDelayMs));
  DoConnect();
}

int TDBStorage::DoBeginTransaction() {
  return FDBConnector->BeginTrans();
}

void TDBStorage::DoCommitTransaction(int ATransactionID) {
  (void)ATransactionID;
  FDBConnector->CommitTrans();
}

void TDBStorage::DoRollbackTransaction(int ATransactionID) {
  (void)ATransactionID;
  FDBConnector->RollbackTrans();
}

TDateTime TDBStorage::GetTime() {
  return TStorage::GetTime();
}
