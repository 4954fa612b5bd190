/*
 * Keeps one entity's attribute values and relationship slots in two vectors, ordered as the entity
 * description lists its attributes and relationships, and reaches them by name through that
 * description's index lookup. Attribute writes go through store, which checks the type, registers
 * the object as changed with its context and keeps the context's text index in step. Relationship
 * writes either change an owning side held here (a to-one slot, or a join-table list) or are
 * redirected to the target's inverse. The owning side then updates the other side's in-memory list
 * through linkInverse, when that side is materialised. The typed readers give nothing, an empty
 * string or false whenever the stored value holds another alternative.
 */
#include "core/model/store/ManagedObject.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "core/model/services/CoreServices.h"
#include "core/model/store/ObjectContext.h"

namespace corvaline {

// Each attribute starts as a default Value and each relationship as an empty Related, so the slot
// vectors always match the description's counts. Only the entity's address is kept, so the
// description must outlive the object.
ManagedObject::ManagedObject(const EntityDescription& entity)
    : entity_(&entity),
      values_(entity.attributes().size()),
      related_(entity.relationships().size()) {}

ManagedObject::~ManagedObject() = default;

// The index is handed back through `index` so that callers can reach the matching slot in values_;
// a negative index from the description means the name is unknown.
const AttributeDescription& ManagedObject::attribute(std::string_view key, int& index) const {
    index = entity_->attributeIndex(key);
    if (index < 0) {
        throw std::logic_error(entity_->name() + " has no attribute " + std::string(key));
    }
    return entity_->attributes()[static_cast<std::size_t>(index)];
}

// The same lookup as attribute, but for relationships; the index addresses related_.
const RelationshipDescription& ManagedObject::relationship(std::string_view key, int& index) const {
    index = entity_->relationshipIndex(key);
    if (index < 0) {
        throw std::logic_error(entity_->name() + " has no relationship " + std::string(key));
    }
    return entity_->relationships()[static_cast<std::size_t>(index)];
}

const Value& ManagedObject::value(std::string_view key) const {
    int index = 0;
    // The description is not needed here: the call is made for its name check and the index it
    // sets.
    attribute(key, index);
    return values_[static_cast<std::size_t>(index)];
}

void ManagedObject::setValue(std::string_view key, Value value) {
    store(key, std::move(value), true);
}

void ManagedObject::setPrimitiveValue(std::string_view key, Value value) {
    store(key, std::move(value), false);
}

void ManagedObject::store(std::string_view key, Value value, bool notify) {
    assertOnMainQueue();
    int index = 0;
    const auto& description = attribute(key, index);
    // The type is checked before anything is touched, so a rejected value leaves the slot, the
    // state and the text index as they were.
    if (!fitsType(value, description.type)) {
        throw std::logic_error("wrong value type for " + entity_->name() + "." + description.name);
    }
    auto& slot = values_[static_cast<std::size_t>(index)];
    // An equal value counts as no change: no change mark, no index update and no notice, even from
    // setValue.
    const bool changed = slot != value;
    if (changed) {
        // The slot already holds the new value when the context is told, because
        // indexedTextChanged reads the current value and takes only the old one as an argument.
        const Value before = std::exchange(slot, std::move(value));
        markChanged();
        // A deleted object was already taken out of the text index by the context, so it must not
        // be put back in; an object without a context has no index.
        if (description.indexed && context_ && !isDeleted()) {
            context_->indexedTextChanged(*this, description, before);
        }
    }
    if (notify && changed) {
        valueDidChange(key);
    }
}

ManagedObject* ManagedObject::toOne(std::string_view key) const {
    int index = 0;
    const auto& description = relationship(key, index);
    if (description.toMany) {
        throw std::logic_error(entity_->name() + "." + description.name + " is to-many");
    }
    return related_[static_cast<std::size_t>(index)].one;
}

// Writes this object's own slot whatever the relationship's storage, once it is known to be
// to-one.
void ManagedObject::setToOne(std::string_view key, ManagedObject* target) {
    int index = 0;
    const auto& description = relationship(key, index);
    if (description.toMany) {
        throw std::logic_error(entity_->name() + "." + description.name + " is to-many");
    }
    setOwnedToOne(index, target);
}

const std::vector<ManagedObject*>& ManagedObject::toMany(std::string_view key) const {
    int index = 0;
    const auto& description = relationship(key, index);
    if (!description.toMany) {
        throw std::logic_error(entity_->name() + "." + description.name + " is to-one");
    }
    // A to-many side that is not materialised is not filled in memory, so there is no list to
    // return.
    if (!description.materialised) {
        throw std::logic_error(entity_->name() + "." + description.name +
                               " is reached by queries only");
    }
    return related_[static_cast<std::size_t>(index)].many;
}

void ManagedObject::addToMany(std::string_view key, ManagedObject* target) {
    int index = 0;
    const auto& description = relationship(key, index);
    // The name is checked first, so an unknown key throws even for a null target.
    if (!target) {
        return;
    }
    switch (description.storage) {
        case RelationshipStorage::JoinTable:
            addOwnedToMany(index, target);
            break;
        case RelationshipStorage::InverseOfForeignKey:
            // The list here is not written directly: setting the target's foreign key to this
            // object makes the target's linkInverse append the target to this object's list, when
            // that list is materialised.
            target->setToOne(description.inverseName, this);
            break;
        case RelationshipStorage::InverseOfJoinTable:
            target->addToMany(description.inverseName, this);
            break;
        case RelationshipStorage::ForeignKey:
            throw std::logic_error(entity_->name() + "." + description.name + " is to-one");
    }
}

void ManagedObject::removeFromMany(std::string_view key, ManagedObject* target) {
    int index = 0;
    const auto& description = relationship(key, index);
    if (!target) {
        return;
    }
    switch (description.storage) {
        case RelationshipStorage::JoinTable:
            removeOwnedToMany(index, target);
            break;
        case RelationshipStorage::InverseOfForeignKey:
            // Only a target still pointing at this object is cleared; one that already belongs to
            // another owner is left as it is.
            if (target->toOne(description.inverseName) == this) {
                target->setToOne(description.inverseName, nullptr);
            }
            break;
        case RelationshipStorage::InverseOfJoinTable:
            target->removeFromMany(description.inverseName, this);
            break;
        case RelationshipStorage::ForeignKey:
            throw std::logic_error(entity_->name() + "." + description.name + " is to-one");
    }
}

void ManagedObject::setOwnedToOne(int index, ManagedObject* target) {
    const auto& description = entity_->relationships()[static_cast<std::size_t>(index)];
    // A null target passes the check and clears the slot.
    if (target && !target->entity().isKindOf(*description.destination)) {
        throw std::logic_error(entity_->name() + "." + description.name + " cannot hold " +
                               target->entity().name());
    }
    auto& slot = related_[static_cast<std::size_t>(index)].one;
    if (slot == target) {
        return;
    }
    // The old target loses this object from its inverse list before the slot moves, and the new
    // target gains it afterwards.
    if (slot) {
        linkInverse(description, slot, false);
    }
    slot = target;
    if (target) {
        linkInverse(description, target, true);
    }
    markChanged();
    // Only this side's change is reported here; linkInverse reports the other side.
    valueDidChange(description.name);
}

void ManagedObject::addOwnedToMany(int index, ManagedObject* target) {
    const auto& description = entity_->relationships()[static_cast<std::size_t>(index)];
    if (!target->entity().isKindOf(*description.destination)) {
        throw std::logic_error(entity_->name() + "." + description.name + " cannot hold " +
                               target->entity().name());
    }
    auto& many = related_[static_cast<std::size_t>(index)].many;
    // A target already listed is ignored, so the list never holds duplicates and no change is
    // reported.
    if (std::find(many.begin(), many.end(), target) != many.end()) {
        return;
    }
    many.push_back(target);
    linkInverse(description, target, true);
    markChanged();
    valueDidChange(description.name);
}

void ManagedObject::removeOwnedToMany(int index, ManagedObject* target) {
    const auto& description = entity_->relationships()[static_cast<std::size_t>(index)];
    auto& many = related_[static_cast<std::size_t>(index)].many;
    auto found = std::find(many.begin(), many.end(), target);
    if (found == many.end()) {
        return;
    }
    many.erase(found);
    linkInverse(description, target, false);
    markChanged();
    valueDidChange(description.name);
}

void ManagedObject::linkInverse(const RelationshipDescription& owned, ManagedObject* target,
                                bool add) {
    // The target's side is found by the owning side's inverseName.
    const int inverse = target->entity().relationshipIndex(owned.inverseName);
    const auto& description = target->entity().relationships()[static_cast<std::size_t>(inverse)];
    // A side that is not materialised holds no list in memory, so nothing needs updating here.
    if (!description.materialised) {
        return;
    }
    auto& many = target->related_[static_cast<std::size_t>(inverse)].many;
    auto found = std::find(many.begin(), many.end(), this);
    // The list changes only when its membership really differs, so repeated adds or removes send
    // no notice.
    if (add && found == many.end()) {
        many.push_back(this);
    } else if (!add && found != many.end()) {
        many.erase(found);
    } else {
        return;
    }
    target->valueDidChange(description.name);
}

void ManagedObject::markChanged() {
    // Only the change from Fetched to Updated registers the object: inserted objects are already
    // pending, updated ones already registered, and deleted or unregistered ones are left as they
    // are. Because save sets objects back to Fetched, the context hears of each object at most
    // once between saves.
    if (context_ && state_ == State::Fetched) {
        state_ = State::Updated;
        context_->objectDidChange(*this);
    }
}

std::optional<std::string> ManagedObject::optionalText(std::string_view key) const {
    const auto& stored = value(key);
    if (const auto* text = std::get_if<std::string>(&stored)) {
        return *text;
    }
    return std::nullopt;
}

std::string ManagedObject::text(std::string_view key) const {
    return optionalText(key).value_or(std::string());
}

bool ManagedObject::flag(std::string_view key) const {
    const auto& stored = value(key);
    const auto* value = std::get_if<bool>(&stored);
    return value && *value;
}

std::optional<std::int64_t> ManagedObject::integer(std::string_view key) const {
    const auto& stored = value(key);
    if (const auto* number = std::get_if<std::int64_t>(&stored)) {
        return *number;
    }
    return std::nullopt;
}

std::optional<Date> ManagedObject::date(std::string_view key) const {
    const auto& stored = value(key);
    if (const auto* when = std::get_if<Date>(&stored)) {
        return *when;
    }
    return std::nullopt;
}

}  // namespace corvaline
