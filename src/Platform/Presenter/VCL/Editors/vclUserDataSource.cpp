#include "src/Platform/Presenter/VCL/Editors/vclUserDataSource.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <numeric>

#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/uDateUtils.h"
#include "src/Platform/uFormat.h"

namespace {

// Group rows carry no id; a record under group g carries g + 1.
constexpr quintptr cTopLevel = 0;

TFieldKind KindOf(const TGridColumn& AColumn) {
  return AColumn.FieldDef ? AColumn.FieldDef->Kind() : fkString;
}

double Rounded4(double AValue) {
  if (!std::isfinite(AValue)) return AValue;
  return std::round(AValue * 10000.0) / 10000.0;
}

}  // namespace

bool TGridColumn::Numeric() const {
  switch (KindOf(*this)) {
    case fkInteger:
    case fkFloat:
    case fkCurrency:
      return FieldDef != nullptr;
    default:
      return false;
  }
}

TUserDataSource::TUserDataSource(QObject* AParent) : QAbstractItemModel(AParent) {}

void TUserDataSource::Init(std::vector<TEntity*>* AEntities, TFieldDef* AFieldDef) {
  beginResetModel();
  FEntities = AEntities;
  FFieldDef = AFieldDef;
  FGroups.clear();
  FGroupOfEntity.clear();
  if (FEntities && FSortColumn >= 0) SortRows();
  Regroup();
  endResetModel();
}

void TUserDataSource::SetColumns(std::vector<TGridColumn> AColumns) {
  beginResetModel();
  FColumns = std::move(AColumns);
  FSortColumn = -1;
  FGroupColumn = -1;
  Regroup();
  endResetModel();
}

int TUserDataSource::ColumnIndex(const QString& AName) const {
  for (size_t i = 0; i < FColumns.size(); ++i)
    if (FColumns[i].Name.compare(AName, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
  return -1;
}

// --- grouping ---

QString TUserDataSource::GroupKey(TEntity* AEntity) const {
  return CellText(AEntity, FGroupColumn);
}

int TUserDataSource::GroupOf(const QString& AKey) const {
  for (size_t i = 0; i < FGroups.size(); ++i)
    if (FGroups[i].Key == AKey) return static_cast<int>(i);
  return -1;
}

int TUserDataSource::InsertGroup(const QString& AKey) {
  // Groups in ascending order of their text, as the records of a sort.
  const auto at = std::lower_bound(FGroups.begin(), FGroups.end(), AKey,
                                   [](const TGroup& AGroup, const QString& AText) { return AGroup.Key < AText; });
  const int row = static_cast<int>(at - FGroups.begin());
  beginInsertRows(QModelIndex(), row, row);
  FGroups.insert(at, TGroup{AKey, {}});
  for (auto it = FGroupOfEntity.begin(); it != FGroupOfEntity.end(); ++it)
    if (it.value() >= row) ++it.value();
  endInsertRows();
  return row;
}

void TUserDataSource::Regroup() {
  FGroups.clear();
  FGroupOfEntity.clear();
  if (FGroupColumn < 0 || !FEntities) return;
  QHash<QString, int> byKey;
  for (TEntity* entity : *FEntities) {
    const QString key = GroupKey(entity);
    auto found = byKey.find(key);
    if (found == byKey.end()) {
      found = byKey.insert(key, static_cast<int>(FGroups.size()));
      FGroups.push_back(TGroup{key, {}});
    }
    FGroups[static_cast<size_t>(found.value())].Rows.push_back(entity);
  }
  std::stable_sort(FGroups.begin(), FGroups.end(), [](const TGroup& A, const TGroup& B) { return A.Key < B.Key; });
  for (size_t g = 0; g < FGroups.size(); ++g)
    for (TEntity* entity : FGroups[g].Rows) FGroupOfEntity.insert(entity, static_cast<int>(g));
}

void TUserDataSource::SetGroupColumn(int AColumn) {
  if (AColumn >= columnCount()) AColumn = -1;
  if (AColumn == FGroupColumn) return;
  beginResetModel();
  FGroupColumn = AColumn;
  Regroup();
  endResetModel();
}

bool TUserDataSource::IsGroup(const QModelIndex& AIndex) const {
  return AIndex.isValid() && FGroupColumn >= 0 && AIndex.internalId() == cTopLevel;
}

QString TUserDataSource::GroupText(int AGroup) const {
  if (AGroup < 0 || AGroup >= GroupCount() || FGroupColumn < 0) return QString();
  const TGroup& group = FGroups[static_cast<size_t>(AGroup)];
  return FColumns[static_cast<size_t>(FGroupColumn)].Caption + QStringLiteral(": ") + group.Key + QStringLiteral(" (") +
         QString::number(group.Rows.size()) + QLatin1Char(')');
}

// --- rows ---

QModelIndex TUserDataSource::Add(TEntity* AEntity) {
  if (!FEntities || !AEntity) return QModelIndex();
  if (std::find(FEntities->begin(), FEntities->end(), AEntity) != FEntities->end()) return IndexOf(AEntity);
  if (FGroupColumn < 0) {
    const int row = static_cast<int>(FEntities->size());
    beginInsertRows(QModelIndex(), row, row);
    FEntities->push_back(AEntity);
    endInsertRows();
    return index(row, 0);
  }
  FEntities->push_back(AEntity);
  const QString key = GroupKey(AEntity);
  int group = GroupOf(key);
  if (group < 0) group = InsertGroup(key);
  auto& rows = FGroups[static_cast<size_t>(group)].Rows;
  const int row = static_cast<int>(rows.size());
  beginInsertRows(index(group, 0), row, row);
  rows.push_back(AEntity);
  FGroupOfEntity.insert(AEntity, group);
  endInsertRows();
  Q_EMIT dataChanged(index(group, 0), index(group, columnCount() - 1));
  return IndexOf(AEntity);
}

bool TUserDataSource::Remove(TEntity* AEntity) {
  if (!FEntities) return false;
  const auto at = std::find(FEntities->begin(), FEntities->end(), AEntity);
  if (at == FEntities->end()) return false;
  if (FGroupColumn < 0) {
    const int row = static_cast<int>(at - FEntities->begin());
    beginRemoveRows(QModelIndex(), row, row);
    FEntities->erase(at);
    endRemoveRows();
    return true;
  }
  FEntities->erase(at);
  const int group = FGroupOfEntity.value(AEntity, -1);
  if (group < 0) return true;
  auto& rows = FGroups[static_cast<size_t>(group)].Rows;
  const int row = static_cast<int>(std::find(rows.begin(), rows.end(), AEntity) - rows.begin());
  FGroupOfEntity.remove(AEntity);
  if (rows.size() == 1) {
    // The last record of its group takes the group along.
    beginRemoveRows(QModelIndex(), group, group);
    FGroups.erase(FGroups.begin() + group);
    for (auto it = FGroupOfEntity.begin(); it != FGroupOfEntity.end(); ++it)
      if (it.value() > group) --it.value();
    endRemoveRows();
    return true;
  }
  beginRemoveRows(index(group, 0), row, row);
  rows.erase(rows.begin() + row);
  endRemoveRows();
  Q_EMIT dataChanged(index(group, 0), index(group, columnCount() - 1));
  return true;
}

void TUserDataSource::UpdateEntity(TEntity* AEntity) {
  if (!FEntities || !AEntity) return;
  if (FGroupColumn >= 0) {
    const int group = FGroupOfEntity.value(AEntity, -1);
    if (group >= 0 && FGroups[static_cast<size_t>(group)].Key != GroupKey(AEntity)) {
      // Moves to the group of its new value.
      Remove(AEntity);
      Add(AEntity);
      return;
    }
  }
  const QModelIndex at = IndexOf(AEntity);
  if (at.isValid()) Q_EMIT dataChanged(at, index(at.row(), columnCount() - 1, at.parent()));
}

void TUserDataSource::Update() {
  if (FGroupColumn >= 0 && FEntities) {
    bool moved = false;
    for (TEntity* entity : *FEntities) {
      const int group = FGroupOfEntity.value(entity, -1);
      if (group < 0 || FGroups[static_cast<size_t>(group)].Key != GroupKey(entity)) {
        moved = true;
        break;
      }
    }
    if (moved) {
      beginResetModel();
      Regroup();
      endResetModel();
      return;
    }
  }
  const int rows = rowCount();
  if (rows > 0 && columnCount() > 0) Q_EMIT dataChanged(index(0, 0), index(rows - 1, columnCount() - 1));
  // Records of groups repaint with their group.
  for (int g = 0; g < GroupCount(); ++g) {
    const QModelIndex parent = index(g, 0);
    const int count = rowCount(parent);
    if (count > 0) Q_EMIT dataChanged(index(0, 0, parent), index(count - 1, columnCount() - 1, parent));
  }
}

TEntity* TUserDataSource::EntityAt(const QModelIndex& AIndex) const {
  if (!AIndex.isValid() || !FEntities) return nullptr;
  if (FGroupColumn < 0) return (*FEntities)[static_cast<size_t>(AIndex.row())];
  if (AIndex.internalId() == cTopLevel) return nullptr;
  return FGroups[static_cast<size_t>(AIndex.internalId() - 1)].Rows[static_cast<size_t>(AIndex.row())];
}

QModelIndex TUserDataSource::IndexOf(TEntity* AEntity, int AColumn) const {
  if (!FEntities || !AEntity) return QModelIndex();
  if (FGroupColumn < 0) {
    const auto at = std::find(FEntities->begin(), FEntities->end(), AEntity);
    return at == FEntities->end() ? QModelIndex() : index(static_cast<int>(at - FEntities->begin()), AColumn);
  }
  const int group = FGroupOfEntity.value(AEntity, -1);
  if (group < 0) return QModelIndex();
  const auto& rows = FGroups[static_cast<size_t>(group)].Rows;
  const auto at = std::find(rows.begin(), rows.end(), AEntity);
  return at == rows.end() ? QModelIndex() : index(static_cast<int>(at - rows.begin()), AColumn, index(group, 0));
}

std::vector<TEntity*> TUserDataSource::DisplayOrder() const {
  if (!FEntities) return {};
  if (FGroupColumn < 0) return *FEntities;
  std::vector<TEntity*> result;
  result.reserve(FEntities->size());
  for (const TGroup& group : FGroups) result.insert(result.end(), group.Rows.begin(), group.Rows.end());
  return result;
}

// --- values ---

Variant TUserDataSource::ReadValue(TEntity* AEntity, const TGridColumn& AColumn, bool& AOk) const {
  AOk = true;
  try {
    if (AColumn.FieldPath.isEmpty()) return Variant(AEntity->DisplayName());
    Variant value = AEntity->ExtractFieldValue(AColumn.FieldPath);
    if (value.IsObject()) {
      auto* entity = dynamic_cast<TEntity*>(value.RawObject());
      return Variant(entity ? entity->DisplayName() : QString());
    }
    return value;
  } catch (const std::exception&) {
    AOk = false;
    if (FDomain)
      FDomain->Log(QStringLiteral("Ошибка получения данных из модели. Поле [") + AColumn.FieldPath + QLatin1Char(']'));
    return Variant();
  }
}

QString TUserDataSource::CellText(TEntity* AEntity, int AColumn) const {
  if (!AEntity || AColumn < 0 || AColumn >= columnCount()) return QString();
  const TGridColumn& column = FColumns[static_cast<size_t>(AColumn)];
  bool ok = true;
  const Variant value = ReadValue(AEntity, column, ok);
  if (!ok || value.IsNull() || value.IsUnassigned()) return QString();
  try {
    switch (KindOf(column)) {
      case fkDateTime: {
        const double date = VarAsDateTime(value);
        if (date < 2) return QString();
        return column.FieldDef->StyleName().compare(QLatin1String("datetime"), Qt::CaseInsensitive) == 0
                   ? DateTimeToStr(TDateTime(date))
                   : DateToStr(TDateTime(date));
      }
      case fkFloat:
        return FloatToStr(Rounded4(VarAsFloat(value)));
      case fkEnum:
        return column.FieldPath.contains(QLatin1Char('.')) ? VarToStr(value)
                                                           : AEntity->GetStateCaption(column.FieldPath);
      case fkBoolean:
        return VarAsBoolean(value) ? column.TrueText : column.FalseText;
      default:
        return VarToStr(value);
    }
  } catch (const std::exception&) {
    if (FDomain)
      FDomain->Log(QStringLiteral("Ошибка получения данных из модели. Поле [") + column.FieldPath + QLatin1Char(']'));
    return QString();
  }
}

QVariant TUserDataSource::CellValue(TEntity* AEntity, int AColumn) const {
  if (!AEntity || AColumn < 0 || AColumn >= columnCount()) return QVariant();
  const TGridColumn& column = FColumns[static_cast<size_t>(AColumn)];
  bool ok = true;
  const Variant value = ReadValue(AEntity, column, ok);
  if (!ok || value.IsNull() || value.IsUnassigned()) return QVariant();
  try {
    switch (KindOf(column)) {
      case fkDateTime: {
        const double date = VarAsDateTime(value);
        if (date < 2) return QVariant();
        const QDateTime moment = DateTimeToQDateTime(TDateTime(date));
        return column.FieldDef->StyleName().compare(QLatin1String("datetime"), Qt::CaseInsensitive) == 0
                   ? QVariant(moment)
                   : QVariant(moment.date());
      }
      case fkInteger:
        return QVariant(qlonglong(VarAsInteger(value)));
      case fkFloat:
        return Rounded4(VarAsFloat(value));
      case fkCurrency:
        return VarAsFloat(value);
      case fkBoolean:
        return VarAsBoolean(value);
      default:
        return CellText(AEntity, AColumn);
    }
  } catch (const std::exception&) {
    return QVariant();
  }
}

bool TUserDataSource::HasFooter() const {
  return std::any_of(FColumns.begin(), FColumns.end(),
                     [](const TGridColumn& AColumn) { return AColumn.Aggregation != akNotDefined; });
}

QVariant TUserDataSource::FooterValue(int AColumn) const {
  if (AColumn < 0 || AColumn >= columnCount()) return QVariant();
  const TGridColumn& column = FColumns[static_cast<size_t>(AColumn)];
  const int count = RecordCount();
  switch (column.Aggregation) {
    case akCount:
      return QVariant(count);
    case akSum:
    case akAverage: {
      double sum = 0;
      for (TEntity* entity : *FEntities) {
        bool ok = true;
        const Variant value = ReadValue(entity, column, ok);
        if (ok && VarIsNumeric(value)) sum += VarAsFloat(value);
      }
      if (column.Aggregation == akSum) return sum;
      return count > 0 ? QVariant(sum / count) : QVariant();
    }
    default:
      return QVariant();
  }
}

QString TUserDataSource::FooterText(int AColumn) const {
  const QVariant value = FooterValue(AColumn);
  if (!value.isValid()) return QString();
  switch (FColumns[static_cast<size_t>(AColumn)].Aggregation) {
    case akCount:
      return QString::number(value.toInt());
    case akSum:
      return FormatFloat(QStringLiteral("0.00"), value.toDouble());
    default:
      return FloatToStr(Rounded4(value.toDouble()));
  }
}

// --- sorting ---

TUserDataSource::TSortKey TUserDataSource::KeyOf(TEntity* AEntity, int AColumn) const {
  TSortKey key;
  if (!AEntity || AEntity->IsNull()) return key;
  key.Rank = AEntity->IsService() ? 1 : 2;
  const TGridColumn& column = FColumns[static_cast<size_t>(AColumn)];
  if (column.FieldPath.isEmpty()) {
    key.Text = AEntity->DisplayName();
    return key;
  }
  bool ok = true;
  const Variant value = ReadValue(AEntity, column, ok);
  try {
    switch (KindOf(column)) {
      case fkString:
      case fkObject:
        key.Text = ok ? VarToStr(value) : QString();
        break;
      case fkDateTime:
        key.Kind = 1;
        key.Number = ok ? VarAsDateTime(value) : 0;
        break;
      case fkBoolean:
        key.Kind = 1;
        key.Number = ok && VarAsBoolean(value) ? 1 : 0;
        break;
      case fkInteger:
      case fkEnum:
      case fkFlag:
      case fkFloat:
      case fkColor:
      case fkCurrency:
        key.Kind = 1;
        key.Number = ok ? VarAsFloat(value) : 0;
        break;
      default:
        key.Kind = 2;
        break;
    }
  } catch (const std::exception&) {
    key.Kind = 2;
  }
  return key;
}

int TUserDataSource::CompareKeys(const TSortKey& A, const TSortKey& B) {
  if (A.Rank != B.Rank) return A.Rank < B.Rank ? -1 : 1;
  if (A.Rank == 0 || A.Kind == 2 || B.Kind == 2) return 0;
  if (A.Kind == 1) return A.Number < B.Number ? -1 : (B.Number < A.Number ? 1 : 0);
  // Ordinal, case-sensitive.
  return A.Text.compare(B.Text, Qt::CaseSensitive);
}

int TUserDataSource::Compare(TEntity* A, TEntity* B, int AColumn) const {
  if (AColumn < 0 || AColumn >= columnCount()) return 0;
  return CompareKeys(KeyOf(A, AColumn), KeyOf(B, AColumn));
}

void TUserDataSource::SortRows() {
  if (!FEntities || FSortColumn < 0 || FSortColumn >= columnCount()) return;
  const size_t count = FEntities->size();
  std::vector<TSortKey> keys;
  keys.reserve(count);
  for (TEntity* entity : *FEntities) keys.push_back(KeyOf(entity, FSortColumn));
  std::vector<size_t> order(count);
  std::iota(order.begin(), order.end(), size_t(0));
  const bool descending = FSortOrder == Qt::DescendingOrder;
  std::stable_sort(order.begin(), order.end(), [&](size_t A, size_t B) {
    const int result = CompareKeys(keys[A], keys[B]);
    return descending ? result > 0 : result < 0;
  });
  std::vector<TEntity*> sorted;
  sorted.reserve(count);
  for (size_t i : order) sorted.push_back((*FEntities)[i]);
  FEntities->swap(sorted);
}

void TUserDataSource::sort(int AColumn, Qt::SortOrder AOrder) {
  FSortColumn = AColumn >= 0 && AColumn < columnCount() ? AColumn : -1;
  FSortOrder = AOrder;
  if (FSortColumn < 0 || !FEntities) return;
  Q_EMIT layoutAboutToBeChanged();
  const QModelIndexList before = persistentIndexList();
  std::vector<TEntity*> entities;
  QStringList groupKeys;
  entities.reserve(size_t(before.size()));
  for (const QModelIndex& at : before) {
    entities.push_back(EntityAt(at));
    groupKeys << (IsGroup(at) ? FGroups[size_t(at.row())].Key : QString());
  }
  SortRows();
  Regroup();
  // Rows of the new order at once: a view keeps an index per row, and a
  // search per index would make sorting quadratic.
  QHash<TEntity*, int> rowOf;
  rowOf.reserve(static_cast<qsizetype>(FEntities->size()));
  if (FGroupColumn < 0) {
    for (size_t i = 0; i < FEntities->size(); ++i) rowOf.insert((*FEntities)[i], static_cast<int>(i));
  } else {
    for (const TGroup& group : FGroups)
      for (size_t i = 0; i < group.Rows.size(); ++i) rowOf.insert(group.Rows[i], static_cast<int>(i));
  }
  QModelIndexList after;
  after.reserve(before.size());
  for (qsizetype i = 0; i < before.size(); ++i) {
    if (TEntity* entity = entities[size_t(i)]) {
      const int row = rowOf.value(entity, -1);
      const int group = FGroupColumn < 0 ? -1 : FGroupOfEntity.value(entity, -1);
      if (row < 0)
        after << QModelIndex();
      else
        after << (group < 0 ? index(row, before[i].column()) : index(row, before[i].column(), index(group, 0)));
    } else {
      // A group row stays the group of the same text.
      const int group = GroupOf(groupKeys[i]);
      after << (group >= 0 ? index(group, before[i].column()) : QModelIndex());
    }
  }
  changePersistentIndexList(before, after);
  Q_EMIT layoutChanged();
}

// --- QAbstractItemModel ---

QModelIndex TUserDataSource::index(int ARow, int AColumn, const QModelIndex& AParent) const {
  if (ARow < 0 || AColumn < 0 || AColumn >= columnCount()) return QModelIndex();
  if (!AParent.isValid()) return ARow < rowCount() ? createIndex(ARow, AColumn, cTopLevel) : QModelIndex();
  if (!IsGroup(AParent) || ARow >= rowCount(AParent)) return QModelIndex();
  return createIndex(ARow, AColumn, quintptr(AParent.row()) + 1);
}

QModelIndex TUserDataSource::parent(const QModelIndex& AIndex) const {
  if (!AIndex.isValid() || FGroupColumn < 0 || AIndex.internalId() == cTopLevel) return QModelIndex();
  return createIndex(static_cast<int>(AIndex.internalId() - 1), 0, cTopLevel);
}

int TUserDataSource::rowCount(const QModelIndex& AParent) const {
  if (!FEntities) return 0;
  if (!AParent.isValid()) return FGroupColumn < 0 ? static_cast<int>(FEntities->size()) : GroupCount();
  if (!IsGroup(AParent) || AParent.column() != 0) return 0;
  return static_cast<int>(FGroups[static_cast<size_t>(AParent.row())].Rows.size());
}

int TUserDataSource::columnCount(const QModelIndex&) const {
  return static_cast<int>(FColumns.size());
}

bool TUserDataSource::hasChildren(const QModelIndex& AParent) const {
  if (!AParent.isValid()) return rowCount() > 0;
  return IsGroup(AParent) && AParent.column() == 0;
}

QVariant TUserDataSource::data(const QModelIndex& AIndex, int ARole) const {
  if (!AIndex.isValid()) return QVariant();
  if (IsGroup(AIndex)) {
    if (ARole == Qt::DisplayRole && AIndex.column() == 0) return GroupText(AIndex.row());
    return QVariant();
  }
  TEntity* entity = EntityAt(AIndex);
  const TGridColumn& column = FColumns[static_cast<size_t>(AIndex.column())];
  switch (ARole) {
    case Qt::DisplayRole:
      return CellText(entity, AIndex.column());
    case TypedValueRole:
      return CellValue(entity, AIndex.column());
    case Qt::ToolTipRole: {
      const QString text = CellText(entity, AIndex.column());
      return text.isEmpty() ? QVariant() : QVariant(text);
    }
    case Qt::CheckStateRole:
      if (KindOf(column) != fkBoolean || column.BooleanTexts() || !column.FieldDef) return QVariant();
      return int(CellValue(entity, AIndex.column()).toBool() ? Qt::Checked : Qt::Unchecked);
    case Qt::TextAlignmentRole:
      return column.Numeric() ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    case Qt::BackgroundRole:
    case Qt::ForegroundRole: {
      if (!FCellColors) return QVariant();
      bool ok = true;
      const Variant value = column.FieldPath.isEmpty() ? Variant() : ReadValue(entity, column, ok);
      const TCellColors colors = FCellColors(entity, column, value);
      const QColor& color = ARole == Qt::BackgroundRole ? colors.Background : colors.Text;
      return color.isValid() ? QVariant(color) : QVariant();
    }
    default:
      return QVariant();
  }
}

QVariant TUserDataSource::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const {
  if (AOrientation != Qt::Horizontal || ASection < 0 || ASection >= columnCount()) return QVariant();
  const TGridColumn& column = FColumns[static_cast<size_t>(ASection)];
  if (ARole == Qt::DisplayRole) return column.Caption;
  if (ARole == Qt::TextAlignmentRole && column.Numeric()) return QVariant(int(Qt::AlignRight | Qt::AlignVCenter));
  return QVariant();
}

Qt::ItemFlags TUserDataSource::flags(const QModelIndex& AIndex) const {
  if (!AIndex.isValid()) return Qt::NoItemFlags;
  // Group rows cannot be selected.
  if (IsGroup(AIndex)) return Qt::ItemIsEnabled;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
