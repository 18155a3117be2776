/*
 * Presents a vector of entity pointers that it does not own (handed in by Init) as a Qt item
 * model, either flat or grouped into a tree by the texts of chosen columns. Grouped, each index's
 * internal id is the group that holds it: FRoot for top-level groups, a leaf group for records,
 * zero when flat. parent, data, EntityAt and IndexOf resolve through that id. FGroupOfEntity maps
 * each record to its leaf group, and FGroupValues holds each record's joined group path, parallel
 * to the vector. Add, Remove and UpdateEntity patch the tree with insert and remove signals. Init,
 * SetColumns and regrouping reset the model. sort reorders the vector by compact keys and then
 * remaps persistent indexes.
 */
#include "src/Platform/Presenter/VCL/Editors/vclUserDataSource.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uEntityPrefetch.h"
#include "src/Platform/uDateUtils.h"
#include "src/Platform/uFormat.h"

namespace {

TFieldKind KindOf(const TGridColumn& AColumn) {
  // A column without a field definition counts as text.
  return AColumn.FieldDef ? AColumn.FieldDef->Kind() : fkString;
}

// Rounds to four decimals: 1.23456 * 10000 = 12345.6, rounded to 12346, gives 1.2346. Infinities
// and NaN pass unchanged.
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
  // The sort column is kept across Init, so new data arrives sorted and then grouped.
  beginResetModel();
  FEntities = AEntities;
  FFieldDef = AFieldDef;
  if (FEntities && FSortColumn >= 0) SortRows();
  Regroup();
  endResetModel();
}

void TUserDataSource::SetColumns(std::vector<TGridColumn> AColumns) {
  beginResetModel();
  FColumns = std::move(AColumns);
  // Sort and group columns refer to old column positions, so both are dropped.
  FSortColumn = -1;
  FGroupColumns.clear();
  Regroup();
  endResetModel();
}

int TUserDataSource::ColumnIndex(const QString& AName) const {
  // Case-insensitive. The first match wins, and no match gives -1.
  for (size_t i = 0; i < FColumns.size(); ++i)
    if (FColumns[i].Name.compare(AName, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
  return -1;
}

// --- grouping ---

QStringList TUserDataSource::GroupKeys(TEntity* AEntity) const {
  QStringList keys;
  keys.reserve(qsizetype(FGroupColumns.size()));
  // One key per level, in the order of FGroupColumns.
  for (int column : FGroupColumns) keys << CellText(AEntity, column);
  return keys;
}

QStringList TUserDataSource::PathOf(const TGroup* AGroup) {
  QStringList path;
  // Collects keys from the group up to, but not including, the group with a negative level (the
  // root).
  for (; AGroup && AGroup->Level >= 0; AGroup = AGroup->Parent) path.prepend(AGroup->Key);
  return path;
}

std::unique_ptr<TUserDataSource::TGroup> TUserDataSource::NewGroup(TGroup* AParent, const QString& AKey) {
  auto group = std::make_unique<TGroup>();
  group->Key = AKey;
  group->Parent = AParent;
  // One level below its parent, so top-level groups under FRoot are level 0 when FRoot's level is
  // -1.
  group->Level = AParent->Level + 1;
  return group;
}

QString TUserDataSource::GroupValue(const QStringList& AKeys) {
  return AKeys.join(QStringLiteral(" / "));
}

void TUserDataSource::Renumber(TGroup* AGroup, int AFrom) {
  // Row caches a group's place among its siblings for IndexOfGroup. It has to be redone from any
  // point where a child was inserted or erased.
  for (size_t i = size_t(AFrom); i < AGroup->Children.size(); ++i) AGroup->Children[i]->Row = int(i);
}

void TUserDataSource::CountAlong(TGroup* AGroup, int ADelta) {
  // Every ancestor up to and including FRoot gets the delta.
  for (; AGroup; AGroup = AGroup->Parent) AGroup->Count += ADelta;
}

void TUserDataSource::GroupsChanged(TGroup* AGroup) {
  // Their texts carry the record counts.
  for (; AGroup && AGroup->Level >= 0; AGroup = AGroup->Parent) {
    const QModelIndex at = IndexOfGroup(AGroup);
    Q_EMIT dataChanged(at, at.siblingAtColumn(columnCount() - 1));
  }
}

void TUserDataSource::ForEachGroup(const TGroup* AGroup, const std::function<void(const TGroup*)>& AVisit) const {
  // Visits parents before their children, so records come out in display order.
  AVisit(AGroup);
  for (const auto& child : AGroup->Children) ForEachGroup(child.get(), AVisit);
}

int TUserDataSource::ChildCount(const TGroup* AGroup) const {
  return HoldsGroups(AGroup) ? int(AGroup->Children.size()) : int(AGroup->Rows.size());
}

// An index from another model, or any index while flat, has no group.
TUserDataSource::TGroup* TUserDataSource::GroupOfIndex(const QModelIndex& AIndex) const {
  if (!AIndex.isValid() || !Grouped() || AIndex.model() != this) return nullptr;
  return reinterpret_cast<TGroup*>(AIndex.internalId());
}

TUserDataSource::TGroup* TUserDataSource::GroupAt(const QModelIndex& AIndex) const {
  TGroup* parent = GroupOfIndex(AIndex);
  // The row must fall within the parent's child groups. A record row gives null.
  if (!parent || !HoldsGroups(parent) || AIndex.row() >= int(parent->Children.size())) return nullptr;
  return parent->Children[size_t(AIndex.row())].get();
}

QModelIndex TUserDataSource::IndexOfGroup(const TGroup* AGroup) const {
  if (!AGroup || AGroup->Level < 0) return QModelIndex();
  // A group's index carries its parent as internal id and its cached Row.
  return createIndex(AGroup->Row, 0, quintptr(AGroup->Parent));
}

void TUserDataSource::Regroup() {
  FRoot.Children.clear();
  FRoot.Count = 0;
  FGroupOfEntity.clear();
  FGroupValues.clear();
  if (!Grouped() || !FEntities) return;
  FGroupValues.reserve(qsizetype(FEntities->size()));
  // One hash per group node, so each child is found by key without scanning the siblings.
  QHash<const TGroup*, QHash<QString, TGroup*>> childByKey;
  for (TEntity* entity : *FEntities) {
    const QStringList keys = GroupKeys(entity);
    TGroup* node = &FRoot;
    // Each group on the path, the root included, counts the record. Example: records with keys (A,
    // x), (A, y) and (B, x) give the root 3, A 2 with children x and y, and B 1.
    ++node->Count;
    for (const QString& key : keys) {
      QHash<QString, TGroup*>& children = childByKey[node];
      TGroup*& child = children[key];
      if (!child) {
        node->Children.push_back(NewGroup(node, key));
        child = node->Children.back().get();
      }
      node = child;
      ++node->Count;
    }
    node->Rows.push_back(entity);
    FGroupOfEntity.insert(entity, node);
    // Appended in vector order, keeping FGroupValues parallel to FEntities.
    FGroupValues << GroupValue(keys);
  }
  // Groups in ascending order of their text, as the records of a sort.
  std::function<void(TGroup*)> order = [&order](TGroup* AGroup) {
    std::stable_sort(AGroup->Children.begin(), AGroup->Children.end(),
                     [](const auto& A, const auto& B) { return A->Key < B->Key; });
    Renumber(AGroup, 0);
    for (auto& child : AGroup->Children) order(child.get());
  };
  // Sorts siblings by key (QString ordering by UTF-16 units) and renumbers Row before going
  // deeper.
  order(&FRoot);
}

void TUserDataSource::SetGroupColumns(std::vector<int> AColumns) {
  std::vector<int> columns;
  for (int column : AColumns)
    if (column >= 0 && column < columnCount() && std::find(columns.begin(), columns.end(), column) == columns.end())
      columns.push_back(column);
  // An unchanged list skips the reset, so views keep expansion and selection.
  if (columns == FGroupColumns) return;
  beginResetModel();
  FGroupColumns = std::move(columns);
  Regroup();
  endResetModel();
}

void TUserDataSource::SetGroupColumn(int AColumn) {
  // A negative column switches grouping off.
  SetGroupColumns(AColumn >= 0 ? std::vector<int>{AColumn} : std::vector<int>{});
}

bool TUserDataSource::IsGroup(const QModelIndex& AIndex) const {
  return GroupAt(AIndex) != nullptr;
}

int TUserDataSource::GroupLevel(const QModelIndex& AIndex) const {
  const TGroup* group = GroupAt(AIndex);
  return group ? group->Level : -1;
}

QString TUserDataSource::GroupText(const TGroup* AGroup) const {
  if (!AGroup || AGroup->Level < 0 || AGroup->Level >= int(FGroupColumns.size())) return QString();
  // Gives "<caption of the level's column>: <key> (<record count>)".
  return FColumns[size_t(FGroupColumns[size_t(AGroup->Level)])].Caption + QStringLiteral(": ") + AGroup->Key +
         QStringLiteral(" (") + QString::number(AGroup->Count) + QLatin1Char(')');
}

QString TUserDataSource::GroupText(int AGroup) const {
  if (AGroup < 0 || AGroup >= GroupCount()) return QString();
  return GroupText(FRoot.Children[size_t(AGroup)].get());
}

QString TUserDataSource::GroupText(const QModelIndex& AIndex) const {
  return GroupText(GroupAt(AIndex));
}

// --- rows ---

QModelIndex TUserDataSource::Add(TEntity* AEntity) {
  if (!FEntities || !AEntity) return QModelIndex();
  // A record already present is not added twice; its current index is returned.
  if (std::find(FEntities->begin(), FEntities->end(), AEntity) != FEntities->end()) return IndexOf(AEntity);
  if (!Grouped()) {
    // Flat, the record goes to the end whatever the current sort.
    const int row = static_cast<int>(FEntities->size());
    beginInsertRows(QModelIndex(), row, row);
    FEntities->push_back(AEntity);
    endInsertRows();
    return index(row, 0);
  }
  FEntities->push_back(AEntity);
  const QStringList keys = GroupKeys(AEntity);
  FGroupValues << GroupValue(keys);
  // Down the groups that are there already.
  TGroup* node = &FRoot;
  qsizetype level = 0;
  // Follows existing groups for as long as the keys match. level stops at the first key with no
  // group.
  for (; level < keys.size(); ++level) {
    const auto found = std::find_if(node->Children.begin(), node->Children.end(),
                                    [&](const auto& AChild) { return AChild->Key == keys[level]; });
    if (found == node->Children.end()) break;
    node = found->get();
  }
  // The whole path exists, so the record is appended to the leaf's rows.
  if (level == keys.size()) {
    const int row = int(node->Rows.size());
    beginInsertRows(IndexOfGroup(node), row, row);
    node->Rows.push_back(AEntity);
    FGroupOfEntity.insert(AEntity, node);
    CountAlong(node, 1);
    endInsertRows();
    GroupsChanged(node);
    return IndexOf(AEntity);
  }
  // A new group here, made whole with the levels under it before it shows.
  std::unique_ptr<TGroup> branch = NewGroup(node, keys[level]);
  TGroup* leaf = branch.get();
  leaf->Count = 1;
  for (qsizetype next = level + 1; next < keys.size(); ++next) {
    leaf->Children.push_back(NewGroup(leaf, keys[next]));
    leaf = leaf->Children.back().get();
    leaf->Count = 1;
  }
  leaf->Rows.push_back(AEntity);
  // lower_bound by key keeps siblings in the order Regroup gives them.
  const auto at = std::lower_bound(node->Children.begin(), node->Children.end(), branch->Key,
                                   [](const auto& AGroup, const QString& AText) { return AGroup->Key < AText; });
  const int row = int(at - node->Children.begin());
  beginInsertRows(IndexOfGroup(node), row, row);
  node->Children.insert(at, std::move(branch));
  Renumber(node, row);
  FGroupOfEntity.insert(AEntity, leaf);
  // The new branch counted itself, so only the existing groups from node upward get the record
  // added.
  CountAlong(node, 1);
  endInsertRows();
  GroupsChanged(node);
  return IndexOf(AEntity);
}

bool TUserDataSource::Remove(TEntity* AEntity) {
  if (!FEntities) return false;
  const auto at = std::find(FEntities->begin(), FEntities->end(), AEntity);
  if (at == FEntities->end()) return false;
  const qsizetype position = at - FEntities->begin();
  if (!Grouped()) {
    beginRemoveRows(QModelIndex(), int(position), int(position));
    FEntities->erase(at);
    endRemoveRows();
    return true;
  }
  FEntities->erase(at);
  // Keeps FGroupValues parallel to the vector by dropping the same position.
  if (position < FGroupValues.size()) FGroupValues.removeAt(position);
  TGroup* leaf = FGroupOfEntity.take(AEntity);
  if (!leaf) return true;
  // The leaf keeps other records, so only this row goes.
  if (leaf->Rows.size() > 1) {
    const int row = int(std::find(leaf->Rows.begin(), leaf->Rows.end(), AEntity) - leaf->Rows.begin());
    beginRemoveRows(IndexOfGroup(leaf), row, row);
    leaf->Rows.erase(leaf->Rows.begin() + row);
    CountAlong(leaf, -1);
    endRemoveRows();
    GroupsChanged(leaf);
    return true;
  }
  // The last record of its group takes along the groups it leaves empty.
  TGroup* gone = leaf;
  while (gone->Parent != &FRoot && gone->Parent->Children.size() == 1) gone = gone->Parent;
  TGroup* parent = gone->Parent;
  const int row = gone->Row;
  beginRemoveRows(IndexOfGroup(parent), row, row);
  parent->Children.erase(parent->Children.begin() + row);
  Renumber(parent, row);
  // The removed branch is already gone, so counts drop from its parent upward.
  CountAlong(parent, -1);
  endRemoveRows();
  GroupsChanged(parent);
  return true;
}

void TUserDataSource::UpdateEntity(TEntity* AEntity) {
  if (!FEntities || !AEntity) return;
  if (Grouped()) {
    const TGroup* leaf = FGroupOfEntity.value(AEntity, nullptr);
    // The record's stored path no longer matches its values.
    if (leaf && PathOf(leaf) != GroupKeys(AEntity)) {
      // Moves to the groups of its new values.
      Remove(AEntity);
      Add(AEntity);
      return;
    }
  }
  const QModelIndex at = IndexOf(AEntity);
  if (at.isValid()) Q_EMIT dataChanged(at, at.siblingAtColumn(columnCount() - 1));
}

void TUserDataSource::Update() {
  if (Grouped() && FEntities) {
    const bool moved = std::any_of(FEntities->begin(), FEntities->end(), [this](TEntity* AEntity) {
      const TGroup* leaf = FGroupOfEntity.value(AEntity, nullptr);
      // A record with no leaf, or whose path no longer matches, means the tree no longer fits, so
      // everything is regrouped.
      return !leaf || PathOf(leaf) != GroupKeys(AEntity);
    });
    if (moved) {
      beginResetModel();
      Regroup();
      endResetModel();
      return;
    }
  }
  const int last = columnCount() - 1;
  if (last < 0) return;
  const int rows = rowCount();
  // Flat records, or the top-level groups when grouped.
  if (rows > 0) Q_EMIT dataChanged(index(0, 0), index(rows - 1, last));
  // Rows under groups repaint with their group.
  ForEachGroup(&FRoot, [&](const TGroup* AGroup) {
    if (AGroup->Level < 0) return;
    const QModelIndex parent = IndexOfGroup(AGroup);
    const int count = ChildCount(AGroup);
    if (count > 0) Q_EMIT dataChanged(index(0, 0, parent), index(count - 1, last, parent));
  });
}

TEntity* TUserDataSource::EntityAt(const QModelIndex& AIndex) const {
  if (!AIndex.isValid() || !FEntities || AIndex.model() != this) return nullptr;
  if (!Grouped())
    return AIndex.row() < int(FEntities->size()) ? (*FEntities)[static_cast<size_t>(AIndex.row())] : nullptr;
  const TGroup* parent = GroupOfIndex(AIndex);
  // A parent that holds child groups has no records at that row.
  if (HoldsGroups(parent) || AIndex.row() >= int(parent->Rows.size())) return nullptr;
  return parent->Rows[static_cast<size_t>(AIndex.row())];
}

QModelIndex TUserDataSource::IndexOf(TEntity* AEntity, int AColumn) const {
  if (!FEntities || !AEntity) return QModelIndex();
  if (!Grouped()) {
    const auto at = std::find(FEntities->begin(), FEntities->end(), AEntity);
    // Flat lookup is a linear search of the vector.
    return at == FEntities->end() ? QModelIndex() : index(static_cast<int>(at - FEntities->begin()), AColumn);
  }
  // Grouped lookup finds the leaf through the map and searches only its rows.
  const TGroup* leaf = FGroupOfEntity.value(AEntity, nullptr);
  if (!leaf) return QModelIndex();
  const auto at = std::find(leaf->Rows.begin(), leaf->Rows.end(), AEntity);
  return at == leaf->Rows.end() ? QModelIndex()
                                : createIndex(static_cast<int>(at - leaf->Rows.begin()), AColumn, quintptr(leaf));
}

std::vector<TEntity*> TUserDataSource::DisplayOrder() const {
  if (!FEntities) return {};
  if (!Grouped()) return *FEntities;
  std::vector<TEntity*> result;
  result.reserve(FEntities->size());
  // Records only sit in leaves, so a preorder walk gives them in group order.
  ForEachGroup(&FRoot,
               [&](const TGroup* AGroup) { result.insert(result.end(), AGroup->Rows.begin(), AGroup->Rows.end()); });
  return result;
}

// --- values ---

Variant TUserDataSource::ReadValue(TEntity* AEntity, const TGridColumn& AColumn, bool& AOk) const {
  AOk = true;
  try {
    // An empty field path shows the display name.
    if (AColumn.FieldPath.isEmpty()) return Variant(AEntity->DisplayName());
    Variant value = AEntity->ExtractFieldValue(AColumn.FieldPath);
    // Object values are shown by the display name of the entity they hold.
    if (value.IsObject()) {
      auto* entity = dynamic_cast<TEntity*>(value.RawObject());
      return Variant(entity ? entity->DisplayName() : QString());
    }
    return value;
  } catch (const std::exception&) {
    // A failed read is logged, and the caller gets an empty value with AOk false.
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
        // Date values below 2 count as empty.
        if (date < 2) return QString();
        // A field styled "datetime" shows date and time. Any other style shows the date only.
        return column.FieldDef->StyleName().compare(QLatin1String("datetime"), Qt::CaseInsensitive) == 0
                   ? DateTimeToStr(TDateTime(date))
                   : DateToStr(TDateTime(date));
      }
      case fkFloat:
        return FloatToStr(Rounded4(VarAsFloat(value)));
      case fkEnum:
        // A dotted path reaches into another entity and shows the raw text. A direct field asks
        // the entity for its state caption.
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
  // Typed counterpart of CellText for TypedValueRole. Kinds without a typed form fall back to the
  // text.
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
        // Widened to qlonglong for the variant.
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
  // Average divides by RecordCount(), and zero records give no value.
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
        // Values that are not numeric, or fail to read, add nothing to the sum.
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
      // Sums show two decimals. Averages show up to four.
      return FormatFloat(QStringLiteral("0.00"), value.toDouble());
    default:
      return FloatToStr(Rounded4(value.toDouble()));
  }
}

// --- sorting ---

TUserDataSource::TSortKey TUserDataSource::KeyOf(TEntity* AEntity, int AColumn) const {
  TSortKey key;
  // Null entities get rank 0 and sort first. Service entities (rank 1) sort before other entities
  // (rank 2).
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
        // Kind 2 marks a key that cannot be compared; a failed conversion gets it too.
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
  // Kind 2 on either side compares equal, so a stable sort leaves such rows where they were.
  if (A.Rank == 0 || A.Kind == 2 || B.Kind == 2) return 0;
  if (A.Kind == 1) return A.Number < B.Number ? -1 : (B.Number < A.Number ? 1 : 0);
  // Ordinal, case-sensitive.
  return A.Text.compare(B.Text, Qt::CaseSensitive);
}

int TUserDataSource::Compare(TEntity* A, TEntity* B, int AColumn) const {
  if (AColumn < 0 || AColumn >= columnCount()) return 0;
  return CompareKeys(KeyOf(A, AColumn), KeyOf(B, AColumn));
}

namespace {

// A row's place in a sort, small enough that moving it is cheap: its rank
// and kind as in TSortKey, and a number (bit for bit) or the first twelve
// UTF-16 units of a text, big-endian with zeros past its end. Units compare
// as the ordinal comparison compares them, so two texts whose heads differ
// are ordered by the heads alone; only equal heads need the texts. Twelve
// units get past the prefix names of one collection often share.
constexpr int cHeadWords = 3;
// The row index lets the entry find its entity and text again after the entries move.
struct TSortEntry {
  quint64 Head[cHeadWords] = {};
  quint32 Row = 0;  // in the list as it was, and in the texts
  quint8 Rank = 0;
  quint8 Kind = 0;
};

void SetTextHead(TSortEntry& AEntry, QStringView AText) {
  const qsizetype count = std::min<qsizetype>(AText.size(), cHeadWords * 4);
  // Unit i goes into word i / 4 at shift 48 - 16 * (i % 4), so earlier units weigh more. A shorter
  // text ends in zeros and orders before any text it is a prefix of, as the ordinal comparison
  // does.
  for (qsizetype i = 0; i < count; ++i) AEntry.Head[i / 4] |= quint64(AText[i].unicode()) << (48 - 16 * (i % 4));
}

}  // namespace

void TUserDataSource::SortRows() {
  if (!FEntities || FSortColumn < 0 || FSortColumn >= columnCount()) return;
  // A copy: entries index into it while FEntities is overwritten.
  const std::vector<TEntity*> rows = *FEntities;
  const size_t count = rows.size();
  std::vector<TSortEntry> entries(count);
  std::vector<QString> texts(count);
  for (size_t i = 0; i < count; ++i) {
    // The entities lie all over the heap: the bytes of one further on are
    // asked for while this one is read.
    if (i + cEntityPrefetchDistance < count) PrefetchEntity(rows[i + cEntityPrefetchDistance]);
    TSortKey key = KeyOf(rows[i], FSortColumn);
    TSortEntry& entry = entries[i];
    entry.Row = quint32(i);
    entry.Rank = quint8(key.Rank);
    entry.Kind = quint8(key.Kind);
    if (key.Kind == 1) {
      // The double is stored bit for bit and read back as a double to compare, so negative values
      // order correctly.
      entry.Head[0] = std::bit_cast<quint64>(key.Number);
    } else if (key.Kind == 0) {
      SetTextHead(entry, key.Text);
      // Only text keys keep their full text, for ties of the heads.
      texts[i] = std::move(key.Text);
    }
  }
  // The order of CompareKeys.
  const auto compare = [&texts](const TSortEntry& A, const TSortEntry& B) {
    if (A.Rank != B.Rank) return A.Rank < B.Rank ? -1 : 1;
    if (A.Rank == 0 || A.Kind == 2 || B.Kind == 2) return 0;
    if (A.Kind == 1) {
      const double a = std::bit_cast<double>(A.Head[0]);
      const double b = std::bit_cast<double>(B.Head[0]);
      return a < b ? -1 : (b < a ? 1 : 0);
    }
    for (int i = 0; i < cHeadWords; ++i)
      if (A.Head[i] != B.Head[i]) return A.Head[i] < B.Head[i] ? -1 : 1;
    return texts[A.Row].compare(texts[B.Row], Qt::CaseSensitive);
  };
  if (FSortOrder == Qt::DescendingOrder)
    std::stable_sort(entries.begin(), entries.end(),
                     [&compare](const TSortEntry& A, const TSortEntry& B) { return compare(B, A) < 0; });
  else
    std::stable_sort(entries.begin(), entries.end(),
                     [&compare](const TSortEntry& A, const TSortEntry& B) { return compare(A, B) < 0; });
  for (size_t i = 0; i < count; ++i) (*FEntities)[i] = rows[entries[i].Row];
  if (Grouped()) {
    FGroupValues.clear();
    // FGroupValues follows the vector, so it is rebuilt in the new order from each record's leaf
    // path.
    for (TEntity* entity : *FEntities) FGroupValues << GroupValue(PathOf(FGroupOfEntity.value(entity)));
  }
}

void TUserDataSource::sort(int AColumn, Qt::SortOrder AOrder) {
  // An out-of-range column switches sorting off without moving the rows.
  FSortColumn = AColumn >= 0 && AColumn < columnCount() ? AColumn : -1;
  FSortOrder = AOrder;
  if (FSortColumn < 0 || !FEntities) return;
  Q_EMIT layoutAboutToBeChanged();
  const QModelIndexList before = persistentIndexList();
  std::vector<TEntity*> entities;
  entities.reserve(size_t(before.size()));
  // Records behind the persistent indexes are noted before the move. Group rows give null.
  for (const QModelIndex& at : before) entities.push_back(EntityAt(at));
  SortRows();
  // Rows of the new order at once: a view keeps an index per row, and a
  // search per index would make sorting quadratic. Flat, only the rows of
  // those indexes are looked for.
  QHash<TEntity*, int> rowOf;
  if (!Grouped()) {
    for (TEntity* entity : entities)
      if (entity) rowOf.insert(entity, -1);
    if (!rowOf.isEmpty())
      for (size_t i = 0; i < FEntities->size(); ++i)
        if (auto found = rowOf.find((*FEntities)[i]); found != rowOf.end()) found.value() = static_cast<int>(i);
  } else {
    rowOf.reserve(static_cast<qsizetype>(FEntities->size()));
    // Each record's new vector position.
    for (size_t i = 0; i < FEntities->size(); ++i) rowOf.insert((*FEntities)[i], static_cast<int>(i));
    // The groups stay; the records of each take the new order among themselves.
    ForEachGroup(&FRoot, [&](const TGroup* AGroup) {
      auto& rows = const_cast<TGroup*>(AGroup)->Rows;
      // Each record sits in only one leaf, so overwriting a group's entries with their row within
      // the group cannot affect the sort of another group.
      std::sort(rows.begin(), rows.end(), [&](TEntity* A, TEntity* B) { return rowOf.value(A) < rowOf.value(B); });
      for (size_t i = 0; i < rows.size(); ++i) rowOf.insert(rows[i], static_cast<int>(i));
    });
  }
  QModelIndexList after;
  after.reserve(before.size());
  for (qsizetype i = 0; i < before.size(); ++i) {
    TEntity* entity = entities[size_t(i)];
    if (!entity) {
      // A group row keeps its place: groups are not moved by sorting.
      after << before[i];  // a group row keeps its place
      continue;
    }
    const int row = rowOf.value(entity, -1);
    // A record no longer in the vector loses its index.
    if (row < 0)
      after << QModelIndex();
    else if (!Grouped())
      after << index(row, before[i].column());
    else
      after << createIndex(row, before[i].column(), quintptr(FGroupOfEntity.value(entity)));
  }
  changePersistentIndexList(before, after);
  Q_EMIT layoutChanged();
}

// --- QAbstractItemModel ---

QModelIndex TUserDataSource::index(int ARow, int AColumn, const QModelIndex& AParent) const {
  if (ARow < 0 || AColumn < 0 || AColumn >= columnCount() || !FEntities) return QModelIndex();
  // Flat, only top-level rows exist, and their internal id is zero.
  if (!Grouped())
    return !AParent.isValid() && ARow < int(FEntities->size()) ? createIndex(ARow, AColumn, quintptr(0))
                                                               : QModelIndex();
  // Only a column-0 group row can be a parent. No parent means FRoot.
  const TGroup* group = AParent.isValid() ? (AParent.column() == 0 ? GroupAt(AParent) : nullptr) : &FRoot;
  if (!group || ARow >= ChildCount(group)) return QModelIndex();
  return createIndex(ARow, AColumn, quintptr(group));
}

QModelIndex TUserDataSource::parent(const QModelIndex& AIndex) const {
  const TGroup* group = GroupOfIndex(AIndex);
  return group ? IndexOfGroup(group) : QModelIndex();
}

int TUserDataSource::rowCount(const QModelIndex& AParent) const {
  if (!FEntities) return 0;
  if (!Grouped()) return AParent.isValid() ? 0 : static_cast<int>(FEntities->size());
  if (!AParent.isValid()) return ChildCount(&FRoot);
  // Indexes in other columns have no children, even on a group row.
  const TGroup* group = AParent.column() == 0 ? GroupAt(AParent) : nullptr;
  return group ? ChildCount(group) : 0;
}

int TUserDataSource::columnCount(const QModelIndex&) const {
  return static_cast<int>(FColumns.size());
}

bool TUserDataSource::hasChildren(const QModelIndex& AParent) const {
  if (!AParent.isValid()) return rowCount() > 0;
  if (!Grouped()) return false;
  // Only column 0 of a group row expands.
  return AParent.column() == 0 && IsGroup(AParent);
}

QVariant TUserDataSource::data(const QModelIndex& AIndex, int ARole) const {
  if (!AIndex.isValid()) return QVariant();
  if (const TGroup* group = GroupAt(AIndex)) {
    // The group text shows in column 0, and also in FGroupTextColumn when that is set.
    if (ARole == Qt::DisplayRole && (AIndex.column() == 0 || AIndex.column() == FGroupTextColumn))
      return GroupText(group);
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
      // A check box shows only for boolean columns with a field definition and without their own
      // true and false texts.
      if (KindOf(column) != fkBoolean || column.BooleanTexts() || !column.FieldDef) return QVariant();
      return int(CellValue(entity, AIndex.column()).toBool() ? Qt::Checked : Qt::Unchecked);
    case Qt::TextAlignmentRole:
      return column.Numeric() ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    case Qt::BackgroundRole:
    case Qt::ForegroundRole: {
      if (!FCellColors) return QVariant();
      bool ok = true;
      // The colour callback gets the raw value. Columns with an empty path pass an empty value.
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
  // Numeric columns right-align their header, as their cells do.
  if (ARole == Qt::TextAlignmentRole && column.Numeric()) return QVariant(int(Qt::AlignRight | Qt::AlignVCenter));
  return QVariant();
}

Qt::ItemFlags TUserDataSource::flags(const QModelIndex& AIndex) const {
  if (!AIndex.isValid()) return Qt::NoItemFlags;
  // Group rows cannot be selected.
  if (Grouped() && IsGroup(AIndex)) return Qt::ItemIsEnabled;
  // Said of records, the view need not ask whether they are expanded.
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
