/*
 * Turns a compact where-clause into a tree of criteria and runs it against the records of named
 * collections. TQueryParser builds the tree: simple criteria for one comparison, and
 * TComplexCriteria groups written as &(…) or |(…). After parsing, negations are pushed down to the
 * leaves, so no group carries one. TQueryObject owns the tree and the parameter list, and it hands
 * out a field slot to each plain field name. TQueryBindings holds the per-run parameter values and
 * a cache of field positions for those slots. A caller builds the query, then bindings from it,
 * fills them with SetParameters or SetParameter, and then calls IsMatch or Select, which matches
 * each collection and stable-sorts that collection's hits by the sort fields.
 */
#include "src/Platform/Configuration/uQueryObject.h"

#include <QLocale>
#include <algorithm>

#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Domain/Fields/uBaseField.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uDomainUtils.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uEntityPrefetch.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/uException.h"
#include "src/Platform/uFormat.h"
#include "src/Platform/uJSON.h"
#include "src/Platform/uLogger.h"
#include "src/Platform/uNameList.h"

static constexpr const char* cModulePath = "src/Platform/Configuration/uQueryObject";

namespace {

// Characters allowed in a variable: '$', '*', '.', ':', ASCII digits and ASCII letters. Any other
// character, including a non-ASCII letter, ends the variable.
bool IsVariableChar(QChar ACh) {
  const char16_t c = ACh.unicode();
  return c == u'$' || c == u'*' || c == u'.' || c == u':' || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') ||
         (c >= u'a' && c <= u'z');
}

// Same set without '$' and '*'. Those two only ever stand alone as one-character parameter names.
bool IsParamNameChar(QChar ACh) {
  return ACh != QLatin1Char('$') && ACh != QLatin1Char('*') && IsVariableChar(ACh);
}

bool IsDigit(QChar ACh) {
  return ACh.unicode() >= u'0' && ACh.unicode() <= u'9';
}

// Any character other than the three modifier suffixes gives cmNone, which ParseSimple reads as
// "no modifier here".
TConditionModifier ModifierByChar(QChar ACh) {
  switch (ACh.unicode()) {
    case u'@':
      return cmIgnoreCase;
    case u'#':
      return cmIgnoreSpace;
    case u'%':
      return cmIgnoreLanguage;
    default:
      return cmNone;
  }
}

// One operator character only. '!' is not in this set because ParseSimple handles it as a negation
// before the operator.
bool IsOperatorChar(QChar ACh) {
  return QStringLiteral("+<=>^{}").contains(ACh);
}

// The field at a dotted path of the record, or none when the record lacks a
// field on the way or a reference on the way is empty.
TBaseField* ResolveFieldPath(TEntity* AEntity, const QString& APath) {
  if (!AEntity || AEntity->IsNull() || APath.isEmpty()) return nullptr;
  const qsizetype dot = APath.indexOf(QLatin1Char('.'));
  if (dot < 0) return AEntity->FindField(APath);
  TBaseField* head = AEntity->FindField(APath.left(dot));
  if (!head) return nullptr;
  // A step that is no reference is the entity's own error.
  if (head->FieldKind() != fkObject) return AEntity->ExtractFieldFromPath(APath);
  // Each dot costs one level of recursion. For "Owner.Name" the "Owner" reference is followed and
  // "Name" is looked up in it. An empty reference ends at the null check above.
  return ResolveFieldPath(AEntity->ExtractEntity(head->FieldName()), APath.mid(dot + 1));
}

// Null when the value holds no object, or holds an object that is not an entity.
TEntity* EntityOfVariant(const Variant& AValue) {
  if (!AValue.IsObject()) return nullptr;
  return dynamic_cast<TEntity*>(AValue.RawObject());
}

// A static, so callers can return a const reference to "no value" that outlives the call.
const Variant& NullVariant() {
  static const Variant null = Variant::Null();
  return null;
}

}  // namespace

// The kind's numeric value indexes the table directly, so the table must follow the enum's order.
// ckUndefined and any kind past ckCrosses give empty text.
QString ConditionKindText(TConditionKind AKind) {
  static const char16_t cChars[] = u" =^><}{+";
  if (AKind == ckUndefined || AKind > ckCrosses) return QString();
  return QString(QChar(cChars[AKind]));
}

// Inverse of ModifierByChar. It writes the suffix back when a criteria prints itself.
QString ConditionModifierText(TConditionModifier AModifier) {
  switch (AModifier) {
    case cmIgnoreCase:
      return QStringLiteral("@");
    case cmIgnoreSpace:
      return QStringLiteral("#");
    case cmIgnoreLanguage:
      return QStringLiteral("%");
    default:
      return QString();
  }
}

// Ignore-case upper-cases with the current locale, and ignore-space trims only the ends. Every
// other modifier leaves the text as it is.
QString ApplyConditionModifier(const QString& AText, TConditionModifier AModifier) {
  switch (AModifier) {
    case cmIgnoreCase:
      return QLocale().toUpper(AText);
    case cmIgnoreSpace:
      return AText.trimmed();
    default:
      return AText;
  }
}

// --- criteria ---

void TBaseCriteria::Negate(bool AValue) {
  // An exclusive or. Negate(true) flips the mark and Negate(false) leaves it alone.
  FIsNot = FIsNot != AValue;
}

QString TBaseCriteria::Text() const {
  return FIsNot ? QStringLiteral("not ") + GetBodyText() : GetBodyText();
}

// "*" is the whole record, a bare "$" is the session itself, "$Name" is a session variable, and
// anything else is a field name or dotted path.
TSimpleCriteria::TSimpleCriteria(const QString& AVariable) : FVariable(AVariable) {
  if (FVariable == QLatin1String("*"))
    FVariableKind = vkRecord;
  else if (FVariable == QLatin1String("$"))
    FVariableKind = vkBareSession;
  else if (FVariable.startsWith(QLatin1Char('$')))
    FVariableKind = vkSession;
  else
    FVariableKind = vkField;
}

// The subclass's result is computed un-negated, and FIsNot is applied once at the end.
bool TSimpleCriteria::Matches(TUserSession* ASession, TEntity* AEntity, const TQueryBindings* ABindings) const {
  bool result;
  switch (FVariableKind) {
    case vkRecord:
      result = MatchesEntity(AEntity, ABindings);
      break;
    case vkBareSession:
      TV_FAIL(QStringLiteral("Such a query can't be handled"));
    case vkSession:
      // A session variable has no field, so a null field is passed and the subclass decides. Only
      // TBoolCriteria handles one.
      result = MatchesField(ASession, AEntity, nullptr, ABindings);
      break;
    default: {
      // A plain field name with bindings uses the cached slot. A path, or a run without bindings,
      // resolves by name for each record.
      TBaseField* field = ABindings && FFieldSlot >= 0 ? ABindings->FieldAt(FFieldSlot, AEntity, FVariable)
                                                       : ResolveFieldPath(AEntity, FVariable);
      // A record without the field never matches, negated or not.
      if (!field) return false;
      result = MatchesField(ASession, AEntity, field, ABindings);
      break;
    }
  }
  return result != FIsNot;
}

// Only a parameter criteria can compare a whole record. Every other kind fails here.
bool TSimpleCriteria::MatchesEntity(TEntity* AEntity, const TQueryBindings* ABindings) const {
  (void)AEntity;
  (void)ABindings;
  TV_FAIL(QStringLiteral("Wrong field type for comparision"));
}

QString TBoolCriteria::GetBodyText() const {
  return FVariable;
}

bool TBoolCriteria::MatchesField(TUserSession* ASession, TEntity* AEntity, TBaseField* AField,
                                 const TQueryBindings* ABindings) const {
  (void)ABindings;
  (void)AEntity;
  // A bool criteria on a field means "field equals true".
  if (AField) return AField->CheckValuedCondition(Variant(true), ckEqualTo, cmNone);
  // The only session variable understood. Without a session it is false.
  if (FVariable == QLatin1String("$IsAdmin$")) return ASession && ASession->IsAdmin();
  TV_FAIL(QStringLiteral("Such a query can't be handled"));
}

// The modifier is applied to the constant once, here. For example, @ turns "abc" into "ABC", and
// the printed text shows the modified value.
TStringCriteria::TStringCriteria(const QString& AVariable, TConditionModifier AModifier, TConditionKind ACondition,
                                 const QString& AValue)
    : TSimpleCriteria(AVariable),
      FModifier(AModifier),
      FCondition(ACondition),
      FValue(ApplyConditionModifier(AValue, AModifier)) {}

// Prints variable, modifier suffix, operator and the quoted value. The text stays parseable
// because the value cannot contain a quote, a comma or ')'.
QString TStringCriteria::GetBodyText() const {
  return FVariable + ConditionModifierText(FModifier) + QLatin1Char(' ') + ConditionKindText(FCondition) +
         QStringLiteral(" \"") + FValue + QLatin1Char('"');
}

bool TStringCriteria::MatchesField(TUserSession* ASession, TEntity* AEntity, TBaseField* AField,
                                   const TQueryBindings* ABindings) const {
  (void)ABindings;
  (void)ASession;
  (void)AEntity;
  // Session variables have no string comparison.
  if (!AField) TV_FAIL(QStringLiteral("Such a query can't be handled"));
  return AField->CheckValuedCondition(Variant(FValue), FCondition, FModifier);
}

QString TIntegerCriteria::GetBodyText() const {
  return FVariable + QLatin1Char(' ') + ConditionKindText(FCondition) + QLatin1Char(' ') + QString::number(FValue);
}

bool TIntegerCriteria::MatchesField(TUserSession* ASession, TEntity* AEntity, TBaseField* AField,
                                    const TQueryBindings* ABindings) const {
  (void)ABindings;
  (void)ASession;
  (void)AEntity;
  if (!AField) TV_FAIL(QStringLiteral("Such a query can't be handled"));
  return AField->CheckValuedCondition(Variant(FValue), FCondition, cmNone);
}

QString TFloatCriteria::GetBodyText() const {
  return FVariable + QLatin1Char(' ') + ConditionKindText(FCondition) + QLatin1Char(' ') + FloatToStr(FValue);
}

bool TFloatCriteria::MatchesField(TUserSession* ASession, TEntity* AEntity, TBaseField* AField,
                                  const TQueryBindings* ABindings) const {
  (void)ABindings;
  (void)ASession;
  (void)AEntity;
  if (!AField) TV_FAIL(QStringLiteral("Such a query can't be handled"));
  return AField->CheckValuedCondition(Variant(FValue), FCondition, cmNone);
}

// FParamValue points into the query's own parameter list, so this criteria must not outlive its
// TQueryObject.
TParamCriteria::TParamCriteria(const QString& AVariable, TConditionModifier AModifier, TConditionKind ACondition,
                               const TQueryParameter* AParam)
    : TSimpleCriteria(AVariable),
      FModifier(AModifier),
      FCondition(ACondition),
      FParamName(AParam->Name()),
      FParamValue(AParam) {}

QString TParamCriteria::GetBodyText() const {
  const QString modifier = ConditionModifierText(FModifier);
  // The modifier is written after both the variable and the parameter name.
  return FVariable + modifier + QLatin1Char(' ') + ConditionKindText(FCondition) + QLatin1Char(' ') + FParamName +
         modifier;
}

const Variant& TParamCriteria::BoundValue(const TQueryBindings* ABindings) const {
  // Without bindings, every parameter reads as null. With bindings, the value is read by the
  // parameter's index.
  return ABindings ? ABindings->ValueAt(FParamValue->Index()) : NullVariant();
}

bool TParamCriteria::MatchesField(TUserSession* ASession, TEntity* AEntity, TBaseField* AField,
                                  const TQueryBindings* ABindings) const {
  (void)ASession;
  if (!AField) TV_FAIL(QStringLiteral("Such a query can't be handled"));
  const Variant& value = BoundValue(ABindings);
  // An unbound parameter whose kind is not defined is read as the name of another field of the
  // same record.
  if (value.IsNull() && FParamValue->FieldKind() == fkNotDefined) {
    // No value: the name is a field of the same record.
    const int slot = FParamValue->FieldSlot();
    TBaseField* other =
        ABindings && slot >= 0 ? ABindings->FieldAt(slot, AEntity, FParamName) : ResolveFieldPath(AEntity, FParamName);
    // A missing field, or one of a kind outside fkString..fkObject, counts as a non-match before
    // Matches applies any negation.
    if (!other || other->FieldKind() < fkString || other->FieldKind() > fkObject) return false;
    return AField->CheckValuedCondition(other->Value(), FCondition, FModifier);
  }
  return AField->CheckValuedCondition(value, FCondition, FModifier);
}

bool TParamCriteria::MatchesEntity(TEntity* AEntity, const TQueryBindings* ABindings) const {
  const Variant& value = BoundValue(ABindings);
  // "*" compares record identity with the bound instance. With nothing bound, only the null entity
  // matches.
  if (FParamName == QLatin1String("*")) {
    TV_ASSERT(FCondition == ckEqualTo, QStringLiteral("Invalid comparision"));
    TEntity* held = EntityOfVariant(value);
    return AEntity == (held ? held : NullEntity());
  }
  // Any other parameter must be bound, whether to a field or to an entity.
  TV_ASSERT(!value.IsNull(), QStringLiteral("Entity can be compared to fields only!"));
  TObject* object = value.IsObject() ? value.RawObject() : nullptr;
  if (auto* field = dynamic_cast<TBaseField*>(object)) {
    // An object field matches when it holds this record. A list field with part-of matches when it
    // contains this record.
    if (field->FieldKind() == fkObject && FCondition == ckEqualTo)
      return field->CheckValuedCondition(Variant(AEntity), ckEqualTo, cmNone);
    if (field->FieldKind() == fkList && FCondition == ckPartOf)
      return field->CheckValuedCondition(Variant(AEntity), ckContains, cmNone);
  } else if (auto* entity = dynamic_cast<TEntity*>(object)) {
    // What SetParameters binds for an object field of the instance.
    if (FCondition == ckEqualTo) return AEntity == entity;
  }
  TV_FAIL(QStringLiteral("Wrong behaviour.."));
}

// Groups are flattened into a work list, so a deep tree is freed without recursion. Each group's
// members are moved out before the group dies, so its own destructor finds its list empty.
TComplexCriteria::~TComplexCriteria() {
  std::vector<std::unique_ptr<TBaseCriteria>> pending = std::move(FCriterias);
  while (!pending.empty()) {
    std::unique_ptr<TBaseCriteria> item = std::move(pending.back());
    pending.pop_back();
    if (auto* group = dynamic_cast<TComplexCriteria*>(item.get())) {
      for (auto& member : group->FCriterias) pending.push_back(std::move(member));
      group->FCriterias.clear();
    }
  }
}

QString TComplexCriteria::GetBodyText() const {
  // Written into one text in a single walk: a deep tree costs its size, not
  // its size times its depth, and no stack.
  struct TFrame {
    const TComplexCriteria* Group;
    size_t Next;
  };
  QString text(QLatin1Char('('));
  std::vector<TFrame> stack{{this, 0}};
  while (!stack.empty()) {
    // A reference into the stack. The push_back further down may move it, which is why it is not
    // touched after that.
    TFrame& top = stack.back();
    const auto& members = top.Group->FCriterias;
    if (top.Next == members.size()) {
      text += QLatin1Char(')');
      stack.pop_back();
      continue;
    }
    // A separator goes before every member except the first. For example, &(A,|(B,C)) prints as (A
    // and (B or C)).
    if (top.Next > 0) text += top.Group->FIsAnd ? QStringLiteral(" and ") : QStringLiteral(" or ");
    const TBaseCriteria* member = members[top.Next++].get();
    // Nested groups are opened inline instead of calling their Text(), so the walk never recurses.
    if (auto* group = dynamic_cast<const TComplexCriteria*>(member)) {
      if (group->FIsNot) text += QStringLiteral("not ");
      text += QLatin1Char('(');
      stack.push_back({group, 0});  // top is not used after this
    } else {
      text += member->Text();
    }
  }
  return text;
}

void TComplexCriteria::Negate(bool AValue) {
  // When the group ends up negated, the negation is pushed down at once. The group therefore
  // returns with its mark cleared, and its members carry the negation.
  TBaseCriteria::Negate(AValue);
  if (FIsNot) PushDownNegations(this);
}

void TComplexCriteria::PushDownNegations(TBaseCriteria* ARoot) {
  // A node is negated by its own mark xor the negations of the groups above
  // it; a negated group swaps and/or and hands the negation to its members.
  std::vector<std::pair<TBaseCriteria*, bool>> pending{{ARoot, false}};
  while (!pending.empty()) {
    auto [node, inherited] = pending.back();
    pending.pop_back();
    auto* group = dynamic_cast<TComplexCriteria*>(node);
    if (!group) {
      if (inherited) node->FIsNot = !node->FIsNot;
      continue;
    }
    // For example, not &(A, not B): the root gets negated=true, turns into an or, and hands true
    // down. A becomes not A, and not B becomes B, giving |(not A, B).
    const bool negated = group->FIsNot != inherited;
    // Cleared on every group. Matches on a group never reads FIsNot, so a group left marked would
    // evaluate as if un-negated.
    group->FIsNot = false;
    if (negated) group->FIsAnd = !group->FIsAnd;
    for (const auto& member : group->FCriterias) pending.push_back({member.get(), negated});
  }
}

// Stops at the first failing member of an and, or the first passing member of an or.
bool TComplexCriteria::Matches(TUserSession* ASession, TEntity* AEntity, const TQueryBindings* ABindings) const {
  for (const auto& criteria : FCriterias) {
    const bool matches = criteria->Matches(ASession, AEntity, ABindings);
    if (FIsAnd && !matches) return false;
    if (!FIsAnd && matches) return true;
  }
  // An empty group matches in both its and and its or form.
  return FIsAnd || FCriterias.empty();
}

// --- parser ---

// Walks a where-clause with one position. Every read is bounded by the text's
// length: a clause cut short is an error or the end of a group, never a read
// past its end.
class TQueryParser {
 public:
  // FText is a reference to AText, so the parser must not outlive the text it is given.
  TQueryParser(TQueryObject* AQuery, const QString& AText) : FQuery(AQuery), FText(AText) {}

  // No spaces are skipped before '!', '&' or '|'. Such a character must sit right at the current
  // position to be seen.
  std::unique_ptr<TBaseCriteria> ParseCriteria() {
    bool negated = false;
    if (At(u'!')) {
      negated = true;
      ++FPos;
    }
    if (At(u'&') || At(u'|')) return ParseGroup(negated);
    return ParseSimple(negated);
  }

 private:
  bool At(char16_t ACh) const { return FPos < FText.size() && FText.at(FPos).unicode() == ACh; }

  std::unique_ptr<TBaseCriteria> ParseGroup(bool ANegated) {
    // Parsing recurses once per level; so do evaluation and the callers'
    // walks over a tree.
    TV_ASSERT(++FDepth <= TQueryObject::cMaxDepth,
              QStringLiteral("Query is nested deeper than %1 levels").arg(TQueryObject::cMaxDepth));
    // Only reached when the character here is '&' or '|'.
    const QChar op = FText.at(FPos);
    TV_ASSERT(FPos + 1 < FText.size() && FText.at(FPos + 1) == QLatin1Char('('),
              QStringLiteral("Group operator \"") + op + QStringLiteral("\" must be followed by \"(\". Query: [") +
                  FText + QLatin1Char(']'));
    // Steps over the operator and its '('.
    FPos += 2;
    auto group = std::make_unique<TComplexCriteria>(op == QLatin1Char('&'));
    // A ')' closes the group, and one leading ',' is skipped before each member. A group left open
    // ends at the end of the text.
    while (FPos < FText.size()) {
      if (At(u')')) {
        ++FPos;
        break;
      }
      if (At(u',')) ++FPos;
      group->AddCriteria(ParseCriteria());
    }
    // Counts open groups only, so siblings do not add up toward the limit.
    --FDepth;
    // Pushed down once for the whole tree when parsing ends.
    if (ANegated) group->MarkNegated();
    return group;
  }

  // Takes the text up to the next ',' or ')' without consuming it, so a quoted value can contain
  // neither. For example, Name@!="abc" yields variable Name, ignore-case, negated, operator '='
  // and the quoted value.
  std::unique_ptr<TBaseCriteria> ParseSimple(bool ANegated) {
    const qsizetype start = FPos;
    while (FPos < FText.size() && FText.at(FPos) != QLatin1Char(',') && FText.at(FPos) != QLatin1Char(')')) ++FPos;
    const QString text = FText.mid(start, FPos - start).trimmed();

    qsizetype i = 0;
    while (i < text.size() && IsVariableChar(text.at(i))) ++i;
    QString variable = text.left(i);
    // Any variable starting with '*', such as "*x", becomes the whole record.
    if (variable.startsWith(QLatin1Char('*'))) variable = QStringLiteral("*");

    TConditionModifier modifier = cmNone;
    if (i < text.size() && ModifierByChar(text.at(i)) != cmNone) modifier = ModifierByChar(text.at(i++));
    if (i < text.size() && text.at(i) == QLatin1Char('!')) {
      ANegated = !ANegated;
      ++i;
    }
    QString op;
    // At most one operator character is taken. Whatever follows is the value.
    if (i < text.size() && IsOperatorChar(text.at(i))) op = text.at(i++);
    const QString value = text.mid(i);

    std::unique_ptr<TSimpleCriteria> criteria;
    // No value means a bool criteria, even when an operator character was written.
    if (value.isEmpty()) {
      criteria = std::make_unique<TBoolCriteria>(variable);
    } else {
      const TConditionKind condition = ConditionKindByOperator(op);
      if (value.at(0) == QLatin1Char('"')) {
        // There are no escapes. The string ends at the next quote, or at the end if none follows,
        // and anything after the closing quote is dropped.
        const qsizetype close = value.indexOf(QLatin1Char('"'), 1);
        const QString string = close < 0 ? value.mid(1) : value.mid(1, close - 1);
        criteria = std::make_unique<TStringCriteria>(variable, modifier, condition, string);
      } else if (IsDigit(value.at(0))) {
        criteria = ParseNumber(variable, condition, value);
      } else {
        // '$', '*' and '@' are one-character names that SetParameters binds specially. Any other
        // value becomes a run of name characters. A first character outside that set gives an
        // empty name, which DoSelect reports as unassigned.
        qsizetype n = 0;
        if (value.at(0) == QLatin1Char('$') || value.at(0) == QLatin1Char('*') || value.at(0) == QLatin1Char('@'))
          n = 1;
        else
          while (n < value.size() && IsParamNameChar(value.at(n))) ++n;
        // Parameter names match case-insensitively, so "x" and "X" share one parameter and one
        // value.
        const TQueryParameter* param = FQuery->FindOrAddParameter(value.left(n));
        criteria = std::make_unique<TParamCriteria>(variable, modifier, condition, param);
      }
    }
    if (ANegated) criteria->Negate(true);
    // Only plain field names get a cache slot. A dotted path gets -1 and is resolved for each
    // record.
    if (criteria->FVariableKind == TSimpleCriteria::vkField) criteria->FFieldSlot = FQuery->AddFieldSlot(variable);
    return criteria;
  }

  // Reads digits with at most one '.', stopping at a second dot or a non-digit, and ignores the
  // rest. "1.2.3" reads as 1.2, "3.5kg" as 3.5, and "12." becomes "12.0". An integer outside int32
  // range fails the check below.
  std::unique_ptr<TSimpleCriteria> ParseNumber(const QString& AVariable, TConditionKind ACondition,
                                               const QString& AValue) {
    qsizetype n = 0;
    bool isFloat = false;
    while (n < AValue.size()) {
      const QChar ch = AValue.at(n);
      if (ch == QLatin1Char('.')) {
        if (isFloat) break;
        isFloat = true;
      } else if (!IsDigit(ch)) {
        break;
      }
      ++n;
    }
    const QString number = AValue.left(n);
    bool ok = false;
    if (isFloat) {
      // The point is the decimal separator whatever the locale.
      const double value =
          QLocale::c().toDouble(number.endsWith(QLatin1Char('.')) ? number + QLatin1Char('0') : number, &ok);
      TV_ASSERT(ok, QStringLiteral("Wrong number [") + number + QLatin1Char(']'));
      return std::make_unique<TFloatCriteria>(AVariable, ACondition, value);
    }
    const int32_t value = QLocale::c().toInt(number, &ok);
    TV_ASSERT(ok, QStringLiteral("Wrong number [") + number + QLatin1Char(']'));
    return std::make_unique<TIntegerCriteria>(AVariable, ACondition, value);
  }

  TQueryObject* FQuery;
  const QString& FText;
  qsizetype FPos = 0;
  int FDepth = 0;
};

// --- TQueryObject ---

TQueryObject::TQueryObject(const QString& AFromClause, const QString& AWhereClause, const QString& AOrderClause)
    : FQueryString(AWhereClause) {
  if (!AWhereClause.isEmpty()) {
    FRootCriteria = TQueryParser(this, AWhereClause).ParseCriteria();
    // One push-down for the whole tree. This also settles the groups that were only marked during
    // parsing.
    TComplexCriteria::PushDownNegations(FRootCriteria.get());
  }
  FCollectionNames = SplitNameList(AFromClause);
  if (!AOrderClause.isEmpty()) {
    FSortFields = SplitNameList(AOrderClause);
    // Records that sorting was set, so SetSorting merges with these fields instead of replacing
    // them.
    FHasSortFields = true;
  }
}

TQueryObject::~TQueryObject() = default;

// A linear, case-insensitive search. Parameter lists are as short as the clause.
const TQueryParameter* TQueryObject::ParameterByName(const QString& AName) const {
  for (const auto& param : FParameters)
    if (param->Name().compare(AName, Qt::CaseInsensitive) == 0) return param.get();
  return nullptr;
}

const TQueryParameter* TQueryObject::FindOrAddParameter(const QString& AName) {
  if (const TQueryParameter* param = ParameterByName(AName)) return param;
  FParameters.push_back(
      std::make_unique<TQueryParameter>(AName, static_cast<int>(FParameters.size()), AddFieldSlot(AName)));
  return FParameters.back().get();
}

int TQueryObject::AddFieldSlot(const QString& AName) {
  // A path goes through references, resolved anew for every record.
  if (AName.isEmpty() || AName.contains(QLatin1Char('.'))) return -1;
  // Slots are numbered in order. TQueryBindings sizes its cache from this count when it is
  // constructed, so a slot added later would be out of its range.
  return FFieldSlotCount++;
}

bool TQueryObject::IsMatch(TUserSession* ASession, TEntity* AEntity) const {
  // Without bindings, every parameter is null and no slot cache is used. A query with no
  // where-clause matches every record.
  return !FRootCriteria || FRootCriteria->Matches(ASession, AEntity, nullptr);
}

bool TQueryObject::IsMatch(TUserSession* ASession, TEntity* AEntity, const TQueryBindings& ABindings) const {
  // Parameter indices and slots are per query, so bindings made from another query would point at
  // the wrong entries.
  TV_ASSERT(&ABindings.Query() == this, QStringLiteral("Query bindings belong to another query"));
  return !FRootCriteria || FRootCriteria->Matches(ASession, AEntity, &ABindings);
}

// --- TQueryBindings ---

TQueryBindings::TQueryBindings(const TQueryObject& AQuery)
    : FQuery(&AQuery),
      FValues(AQuery.Parameters().size(), Variant::Null()),
      FFieldSlots(static_cast<size_t>(AQuery.FFieldSlotCount)) {}

TBaseField* TQueryBindings::FieldAt(int ASlot, TEntity* AEntity, const QString& AName) const {
  if (!AEntity || AEntity->IsNull()) return nullptr;
  // One cached entry per slot, written here even though the method is const.
  TFieldSlot& slot = FFieldSlots[static_cast<size_t>(ASlot)];
  const TDefinition* definition = AEntity->Definition();
  // Looked up again whenever the record's definition differs from the cached one. Records of two
  // kinds that alternate will therefore look the field up each time.
  if (slot.Definition != definition) {
    slot = {definition, -1, nullptr};
    const int index = definition ? definition->IndexOfField(AName) : -1;
    // Letter case counts here as in FindField.
    if (index >= 0 && definition->Field(index)->Name() == AName) slot = {definition, index, definition->Field(index)};
  }
  // Fields follow the definition's order unless a restructuring moved them.
  if (slot.FieldDef && slot.Index < AEntity->FieldCount()) {
    TBaseField* field = AEntity->GetField(slot.Index);
    // The field at the cached index must still carry the cached definition. Otherwise the name
    // lookup below is used.
    if (field->FieldDef() == slot.FieldDef) return field;
  }
  return AEntity->FindField(AName);
}

void TQueryBindings::SetParameters(TUserSession* ASession, TEntity* AInstance) {
  // Extra values set by name are dropped, and every parameter is reset to null before it is bound.
  FOthers.clear();
  const auto& parameters = FQuery->Parameters();
  for (size_t i = 0; i < parameters.size(); ++i) {
    Variant& value = FValues[i];
    value = Variant::Null();
    const QString& name = parameters[i]->Name();
    // "*" is the instance, "@" the null entity, and "$" the session's current user, or the null
    // entity when there is none.
    if (name == QLatin1String("*")) {
      value = Variant(static_cast<TObject*>(AInstance));
    } else if (name == QLatin1String("@")) {
      value = Variant(static_cast<TObject*>(NullEntity()));
    } else if (name == QLatin1String("$")) {
      TEntity* user = ASession ? ASession->CurrentUser() : nullptr;
      value = Variant(static_cast<TObject*>(user ? user : NullEntity()));
    } else if (AInstance) {
      // Any other name is read as a path on the instance. When the path does not resolve, the
      // value stays null and is later treated as a field of the matched record.
      if (TBaseField* field = ResolveFieldPath(AInstance, name)) value = field->Value();
    }
  }
}

void TQueryBindings::SetParameter(const QString& AKey, const Variant& AValue) {
  // A known parameter is stored by index. Any other key is kept aside case-insensitively, replaced
  // if already present and appended if not.
  if (const TQueryParameter* param = FQuery->ParameterByName(AKey)) {
    FValues[static_cast<size_t>(param->Index())] = AValue;
    return;
  }
  for (auto& [name, value] : FOthers)
    if (name.compare(AKey, Qt::CaseInsensitive) == 0) {
      value = AValue;
      return;
    }
  FOthers.emplace_back(AKey, AValue);
}

const Variant& TQueryBindings::Value(const QString& AName) const {
  // Looked up the same way SetParameter stores: parameters first, then the extra values. An
  // unknown name reads as null.
  if (const TQueryParameter* param = FQuery->ParameterByName(AName)) return ValueAt(param->Index());
  for (const auto& [name, value] : FOthers)
    if (name.compare(AName, Qt::CaseInsensitive) == 0) return value;
  return NullVariant();
}

const Variant& TQueryBindings::ValueAt(int AIndex) const {
  // Out of range, including the -1 of a missing index, reads as null instead of failing.
  if (AIndex < 0 || static_cast<size_t>(AIndex) >= FValues.size()) return NullVariant();
  return FValues[static_cast<size_t>(AIndex)];
}

void TQueryBindings::SetValueAt(int AIndex, const Variant& AValue) {
  TV_ASSERT(AIndex >= 0 && static_cast<size_t>(AIndex) < FValues.size(),
            QStringLiteral("Query parameter index %1 out of range").arg(AIndex));
  FValues[static_cast<size_t>(AIndex)] = AValue;
}

TBoundQuery::TBoundQuery(const QString& AWhereClause, TUserSession* ASession, TEntity* AInstance)
    : Query(std::make_unique<TQueryObject>(QString(), AWhereClause, QString())), Bindings(*Query) {
  Bindings.SetParameters(ASession, AInstance);
}

namespace {

// The sort fields of one record, resolved once.
struct TSortRow {
  TEntity* Entity;
  std::vector<TBaseField*> Fields;  // none where the path does not resolve
};

// A field that does not resolve sorts after every resolved one; two such are
// equal on that field, so the order stays deterministic.
int CompareSortRows(const TSortRow& A, const TSortRow& B) {
  for (size_t i = 0; i < A.Fields.size(); ++i) {
    TBaseField* a = A.Fields[i];
    TBaseField* b = B.Fields[i];
    if (!a || !b) {
      if (a == b) continue;
      // A resolved field sorts before an unresolved one.
      return a ? -1 : 1;
    }
    // The sign decides the order. Zero moves on to the next sort field.
    const int result = a->Compare(b->Value());
    if (result != 0) return result;
  }
  return 0;
}

}  // namespace

std::vector<TEntity*> TQueryObject::Select(TUserSession* ASession, const TGetParameterFunc& AGetParameterFunc) const {
  // Fresh bindings: any parameter that the callback does not supply is null.
  return Select(ASession, TQueryBindings(*this), AGetParameterFunc);
}

std::vector<TEntity*> TQueryObject::Select(TUserSession* ASession, const TQueryBindings& ABindings,
                                           const TGetParameterFunc& AGetParameterFunc) const {
  TV_ASSERT(&ABindings.Query() == this, QStringLiteral("Query bindings belong to another query"));
  if (!AGetParameterFunc) return DoSelect(ASession, ABindings);
  // The caller's bindings are copied, so the callback's values never leak back. The callback
  // overrides every parameter, including ones bound before.
  TQueryBindings bindings(ABindings);
  for (const auto& param : FParameters) bindings.SetValueAt(param->Index(), AGetParameterFunc(param->Name()));
  return DoSelect(ASession, bindings);
}

std::vector<TEntity*> TQueryObject::DoSelect(TUserSession* ASession, const TQueryBindings& ABindings) const {
  TDomain* domain = ASession ? ASession->Domain() : nullptr;
  for (const auto& param : FParameters) {
    // Only empty-named parameters are checked. One without a value makes the whole select return
    // nothing, logged only when there is a domain.
    if (param->Name().isEmpty() && ABindings.ValueAt(param->Index()).IsNull()) {
      if (domain)
        domain->Log(
            QStringLiteral("Error: Parameter [%1] is not assigned. Query: [%2]").arg(param->Name(), FQueryString));
      return {};
    }
  }

  std::vector<TEntity*> results;
  // Without a session there is no domain, so nothing is selected.
  if (domain) {
    for (const QString& collectionName : FCollectionNames) {
      TCollection* collection = domain->CollectionByName(collectionName);
      if (!collection) continue;
      // Each collection's matches are sorted within their own block. With from "A,B", A's sorted
      // hits come first and B's sorted hits follow.
      const size_t first = results.size();
      const int count = collection->Count();
      for (int i = 0; i < count; ++i) {
        // Warms the record a fixed distance ahead of the one being matched.
        if (const int ahead = i + int(cEntityPrefetchDistance); ahead < count)
          PrefetchEntity(collection->GetEntity(ahead));
        TEntity* entity = collection->GetEntity(i);
        if (IsMatch(ASession, entity, ABindings)) results.push_back(entity);
      }
      if (FSortFields.isEmpty() || results.size() - first < 2) continue;
      std::vector<TSortRow> rows;
      rows.reserve(results.size() - first);
      for (size_t i = first; i < results.size(); ++i) {
        TSortRow row{results[i], {}};
        row.Fields.reserve(static_cast<size_t>(FSortFields.size()));
        // Paths are resolved once per record, not once per comparison.
        for (const QString& path : FSortFields) row.Fields.push_back(ResolveFieldPath(results[i], path));
        rows.push_back(std::move(row));
      }
      // Stable: records equal on every field keep their order of arrival.
      std::stable_sort(rows.begin(), rows.end(),
                       [](const TSortRow& A, const TSortRow& B) { return CompareSortRows(A, B) < 0; });
      // Writes the sorted records back over the same block of results.
      for (size_t i = 0; i < rows.size(); ++i) results[first + i] = rows[i].Entity;
    }
  }
  return results;
}

void TQueryObject::SetSorting(const QString& ASortFields) {
  // An empty list leaves the current sorting as it is.
  if (ASortFields.isEmpty()) return;
  const QStringList fields = SplitNameList(ASortFields);
  if (!FHasSortFields) {
    FSortFields = fields;
    FHasSortFields = true;
    return;
  }
  // The new fields lead, and old ones not named again follow, compared case-insensitively. With
  // "Name,Date" set, SetSorting("Date") gives "Date,Name".
  QStringList sortFields = fields;
  for (const QString& old : FSortFields)
    if (!fields.contains(old, Qt::CaseInsensitive)) sortFields << old;
  FSortFields = sortFields;
}

QString TQueryObject::PrintText() const {
  // Empty without a where-clause. Because negations were pushed down, "not" appears only before
  // single comparisons.
  return FRootCriteria ? FRootCriteria->Text() : QString();
}
