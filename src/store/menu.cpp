// Menu and category editing, the public-menu import, and the delivery and API partners.

#include <QSet>
#include <algorithm>
#include <array>
#include <stdexcept>

#include "codecs/codec_support.h"
#include "codecs/menu_codec.h"
#include "codecs/operational_codec.h"
#include "core/lenient.h"
#include "core/text.h"
#include "store/pos_store.h"

namespace store {

namespace {

using core::Json;
using core::lenient::field;

// Colours of the categories that the public-menu import makes, taken in turn.
constexpr std::array<std::uint32_t, 6> kImportedCategoryPalette = {
    0xFF2563EB, 0xFF16A34A, 0xFFDC2626, 0xFF9333EA, 0xFFEA580C, 0xFF0891B2};

// Decides whether a category change queues the category's items itself: updateMenuCategory and
// removeMenuCategory ask this before each direct call of _queuePendingSyncChange. In any other
// database mode they change the records and add nothing to the pending list.
bool usesHybridMode(const models::PosSettings& settings) {
  return settings.databaseMode == models::DatabaseMode::hybridOfflineFirst;
}

// The provider key of a partner's name or provider text.
QString deliveryProviderKey(const QString& text) {
  // The codec works on the JSON side's text type, so the Qt text is converted first. Both
  // addApiIntegration and updateApiIntegration go through here, which gives the same key for the
  // same text on either path.
  return codecs::deliveryProviderKey(core::jsonText(text));
}

// A JSON number, or a text that parses as one; none otherwise.
std::optional<double> numberOrNumericText(const Json& value) {
  // A number is taken as it stands. A boolean, null, list or object matches neither test and ends
  // as none, which lets the caller keep its fallback price.
  if (value.is_number()) return core::lenient::asDouble(value);
  if (value.is_string()) {
    // The type test above has to come first, because get_ref asks for a reference to the stored
    // string itself and does no conversion from other JSON types.
    return core::lenient::parseDoubleText(core::fromStd(value.get_ref<const std::string&>()));
  }
  return std::nullopt;
}

// Whether a line of the ticket holds one of the items (the menu's own records, which open
// tickets share).
bool holdsAnyOf(const models::Ticket& ticket, const QSet<const models::MenuItem*>& items) {
  // Compares addresses and not ids, so a separate copy of an item with the same id does not count.
  // Callers must pass the pointers of the records that the tickets share. Empty lines and lines
  // without an item are passed over.
  return std::any_of(ticket.lines.begin(), ticket.lines.end(), [&items](const auto& line) {
    return line && line->item && items.contains(line->item.get());
  });
}

}  // namespace

// ------------------------------------------------------------------------------------- items

RecordList<models::MenuItem> InMemoryPosStore::activeBranchMenuItems() const {
  // The result is a new list of the same shared records, not of copies, so a later edit of an item
  // shows through it. Without an active branch each item is asked about an empty branch id.
  RecordList<models::MenuItem> result;
  const auto branch = activeBranch();
  const QString branchId = branch ? branch->id : QString();
  for (const auto& item : menuItems_) {
    if (item->isAvailableInBranch(branchId)) result.push_back(item);
  }
  return result;
}

// Builds the record from the editor's details, with a fresh id and the tax rate that the settings
// hold at this moment. A refused change returns without a word to the caller, as in the other void
// methods here.
void InMemoryPosStore::addMenuItem(const MenuItemDetails& details) {
  if (_refusedChange()) return;
  auto tx = transaction();
  auto item = std::make_shared<models::MenuItem>(
      models::MenuItemFields{
          .id = nextId(QStringLiteral("menu-")),
          .categoryId = details.categoryId,
          .name = details.name,
          .nameAr = details.nameAr,
          .description = details.description,
          .descriptionAr = details.descriptionAr,
          .price = details.price,
          .cost = details.cost,
          .localImagePath = details.localImagePath,
          .ingredients = details.ingredients,
          .taxRate = settings_.defaultTaxRate,
          .sizeOptions = details.sizeOptions,
          .externalOrderingEnabled = details.externalOrderingEnabled,
          .externalOrderingWeekdays = details.externalOrderingWeekdays,
          .externalOrderingStartTime = details.externalOrderingStartTime,
          .externalOrderingEndTime = details.externalOrderingEndTime,
          .channelOverrides = details.channelOverrides,
          .deliveryRiderPrices = details.deliveryRiderPrices,
          .branchIds = details.branchIds,
      },
      clock());
  // The record joins the list before it is noted and queued, since both of those refer to it by
  // id.
  menuItems_.push_back(item);
  _noteAdded(RecordKind::menuItem, item->id);
  _queueMenuItemSyncChange(item->id);
}

void InMemoryPosStore::updateMenuItem(const std::shared_ptr<const models::MenuItem>& item,
                                      const MenuItemDetails& details) {
  if (_refusedChange()) return;
  auto tx = transaction();
  if (!item) return;
  // The shared record is edited in place, so whoever holds the pointer sees the new values. Fields
  // that the details do not set here, such as the tax rate, the availability and the modifier
  // groups, keep what they had.
  models::MenuItem& target = _edit(item);
  target.categoryId = details.categoryId;
  target.name = details.name;
  target.nameAr = details.nameAr;
  target.description = details.description;
  target.descriptionAr = details.descriptionAr;
  target.price = details.price;
  target.cost = details.cost;
  target.localImagePath = details.localImagePath;
  target.ingredients = details.ingredients;
  target.sizeOptions = details.sizeOptions;
  target.externalOrderingEnabled = details.externalOrderingEnabled;
  target.externalOrderingWeekdays = details.externalOrderingWeekdays;
  target.externalOrderingStartTime = details.externalOrderingStartTime;
  target.externalOrderingEndTime = details.externalOrderingEndTime;
  // The editor gives only the channels it shows; keys are normalised, a later entry wins.
  target.channelOverrides.clear();
  for (const auto& [key, setting] : details.channelOverrides) {
    target.channelOverrides[models::normalizeMenuChannelKey(key)] = setting;
  }
  target.deliveryRiderPrices = details.deliveryRiderPrices;
  target.branchIds = details.branchIds;
  // Queued after the last field is set, so that the queued change stands for the finished item.
  _queueMenuItemSyncChange(target.id);
  // The lines of unsettled orders hold this very item: their texts changed with it.
  _noteTicketsThatEmbed(
      [&item](const models::Ticket& ticket) { return holdsAnyOf(ticket, {item.get()}); });
}

// The pointer is taken by value, so the record stays alive through the erase even when the caller
// hands over the list's own element.
void InMemoryPosStore::removeMenuItem(std::shared_ptr<const models::MenuItem> item) {
  if (_refusedChange()) return;
  auto tx = transaction();
  if (!item) return;
  const QString id = item->id;
  // Tickets that hold the item keep it as it is: their texts do not change.
  if (std::erase_if(menuItems_, [&](const auto& candidate) { return candidate->id == id; }) > 0) {
    _noteRemoved(RecordKind::menuItem, id);
  }
  // The deletion is queued even when the list no longer held the item.
  _queueMenuItemSyncChange(id, models::PendingSyncAction::delete_);
}

// -------------------------------------------------------------------------------- categories

const QString InMemoryPosStore::MenuRefusal::kInvalid = QStringLiteral("category-invalid");
// Answered by removeMenuCategory when the category has to stay: it is the last one, or it still
// has items and no usable replacement was named.
const QString InMemoryPosStore::MenuRefusal::kKept = QStringLiteral("category-kept");
// Answered by updateMenuCategory when the id is no longer in the list. removeMenuCategory answers
// the same situation with kInvalid.
const QString InMemoryPosStore::MenuRefusal::kRemoved = QStringLiteral("category-removed");

// Returns the new category, or null when changes are refused. A blank name is not a refusal but an
// exception, so callers have to check the name first or catch it.
std::shared_ptr<const models::MenuCategory> InMemoryPosStore::addMenuCategory(std::uint32_t color,
                                                                              bool fixedPrice,
                                                                              const QString& name) {
  if (_refusedChange()) return nullptr;
  const QString trimmed = core::trimText(name);
  // Thrown before the transaction opens, so a blank name leaves no transaction behind and uses up
  // no id.
  if (trimmed.isEmpty()) throw std::invalid_argument("Category name is required.");
  auto tx = transaction();
  auto category = std::make_shared<models::MenuCategory>(models::MenuCategory{
      .id = nextId(QStringLiteral("cat-")),
      .name = trimmed,
      .color = color,
      .fixedPrice = fixedPrice,
  });
  categories_.push_back(category);
  _noteAdded(RecordKind::category, category->id);
  return category;
}

// Puts a new record with the same id into the old one's place in the list. The position is kept,
// and anyone still holding the old pointer goes on seeing the old name, colour and price rule.
core::Result<> InMemoryPosStore::updateMenuCategory(
    std::shared_ptr<const models::MenuCategory> category, std::uint32_t color, bool fixedPrice,
    const QString& name) {
  if (auto refused = _refusedChange()) return *refused;
  auto tx = transaction();
  const QString trimmed = core::trimText(name);
  // Unlike addMenuCategory, a blank name is answered here with a refusal and does not throw.
  if (!category || trimmed.isEmpty()) return core::Result<>::refused(MenuRefusal::kInvalid, {});
  const QString id = category->id;
  // Searched by id and not by pointer: each update swaps the record object, so the caller's
  // pointer may be older than the one now in the list.
  const auto it = std::find_if(categories_.begin(), categories_.end(),
                               [&](const auto& candidate) { return candidate->id == id; });
  if (it == categories_.end()) {
    return core::Result<>::refused(
        MenuRefusal::kRemoved,
        QStringLiteral("Category was not updated: it was removed from the menu meanwhile."));
  }
  *it = std::make_shared<models::MenuCategory>(models::MenuCategory{
      .id = id,
      .name = trimmed,
      .color = color,
      .fixedPrice = fixedPrice,
  });
  _note(RecordKind::category, id);
  // The cloud's copy of an item carries its category's texts: the category's items go up again.
  if (usesHybridMode(settings_)) {
    // Read once before the loop, so the items queued for this one change share a single time.
    const core::DateTime time = now();
    for (const auto& item : menuItems_) {
      if (item->categoryId != id) continue;
      _queuePendingSyncChange(models::PendingSyncChangeKind::menuItem, item->id, time);
      // The count mirrors the size of the pending list and has to be set again after each direct
      // queueing; _fieldsChanged then reports the changed field.
      pendingSyncChangeCount_ = static_cast<int>(pendingSyncChanges_.size());
      _fieldsChanged();
    }
  }
  return {};
}

// Removes a category after moving its items to the replacement. The refusals come before the first
// edit, so a refused call leaves items and categories as they were. The replacement matters only
// when there are items to move; for an empty category even an unknown id is ignored.
core::Result<> InMemoryPosStore::removeMenuCategory(
    std::shared_ptr<const models::MenuCategory> category,
    const std::optional<QString>& replacementCategoryId) {
  if (auto refused = _refusedChange()) return *refused;
  auto tx = transaction();
  if (!category) return core::Result<>::refused(MenuRefusal::kInvalid, {});
  const QString id = category->id;
  const auto position = std::find_if(categories_.begin(), categories_.end(),
                                     [&](const auto& candidate) { return candidate->id == id; });
  if (position == categories_.end()) return core::Result<>::refused(MenuRefusal::kInvalid, {});
  // The last category cannot go, even when it has no items: with one category in the list the size
  // is 1 and the call is refused.
  if (categories_.size() < 2) return core::Result<>::refused(MenuRefusal::kKept, {});

  // Collected before anything is edited, because the loop below changes the very field that this
  // selection tests.
  RecordList<models::MenuItem> items;
  for (const auto& item : menuItems_) {
    if (item->categoryId == id) items.push_back(item);
  }
  const QString replacement = core::trimText(replacementCategoryId.value_or(QString()));
  if (!items.empty()) {
    // The replacement must be named, differ from the category being removed and exist. Removing
    // "cat-1" with " cat-1 " as replacement trims to the same id and is refused, since the items
    // would be left pointing at a category that is gone.
    const bool replacementExists =
        !replacement.isEmpty() && replacement != id &&
        std::any_of(categories_.begin(), categories_.end(),
                    [&](const auto& candidate) { return candidate->id == replacement; });
    if (!replacementExists) return core::Result<>::refused(MenuRefusal::kKept, {});
    const core::DateTime time = now();
    QSet<const models::MenuItem*> moved;
    for (const auto& item : items) {
      _edit(item).categoryId = replacement;
      // Remembers the address of each moved item for holdsAnyOf, which lets one pass over the
      // tickets cover the whole move.
      moved.insert(item.get());
      if (usesHybridMode(settings_)) {
        _queuePendingSyncChange(models::PendingSyncChangeKind::menuItem, item->id, time);
        pendingSyncChangeCount_ = static_cast<int>(pendingSyncChanges_.size());
        _fieldsChanged();
      }
    }
    // Open tickets hold these very items: their texts changed with them.
    _noteTicketsThatEmbed(
        [&moved](const models::Ticket& ticket) { return holdsAnyOf(ticket, moved); });
  }
  // Uses the iterator found at the start, so nothing between the search and this erase may add or
  // remove categories. The items have left the category by now.
  categories_.erase(position);
  _noteRemoved(RecordKind::category, id);
  return {};
}

// ------------------------------------------------------------------------------- public menu

int InMemoryPosStore::importPublicMenuItemDocuments(const std::vector<core::Json>& documents) {
  // Zero therefore has two meanings for the caller: the change was refused and the old menu
  // stands, or the import ran and found no item to show.
  if (_refusedChange()) return 0;
  // The cloud's own menu: neither queued back to it nor saved.
  auto tx = transaction(ChangeOrigin::cloud, ChangeReach::memoryOnly);
  using codecs::boolField;
  using codecs::firstTextField;
  using codecs::textField;

  const auto branch = activeBranch();
  const QString branchId = branch ? branch->id : QString();
  // The new menu is built aside in these lists and swapped in at the end, so the current menu
  // stays whole while the documents are read.
  RecordList<models::MenuCategory> newCategories;
  RecordList<models::MenuItem> newItems;
  tsl::ordered_set<QString> categoryIds;

  for (const Json& document : documents) {
    // A document nested deeper than any menu item is unreadable; reading it could recurse per
    // level.
    if (!core::jsonDepthWithin(document)) continue;
    // Id, category and name are required, and a document is skipped if one of them trims to
    // nothing. A missing category id falls back to "menu", so such items gather in one category.
    const QString id = core::trimText(textField(document, "id"));
    const QString categoryId =
        core::trimText(textField(document, "categoryId", QStringLiteral("menu")));
    const QString name = core::trimText(firstTextField(document, {"name", "nameEn"}));
    if (id.isEmpty() || categoryId.isEmpty() || name.isEmpty()) continue;

    tsl::ordered_set<QString> branchIds;
    for (const QString& branchText : core::lenient::asStringList(field(document, "branchIds"))) {
      branchIds.insert(branchText);
    }
    // An empty branch list does not exclude the item here; a filled one must name the active
    // branch. The check comes before the list is moved into the item below.
    if (!branchIds.empty() && !branchIds.contains(branchId)) continue;

    // "price" is the phone-menu price; the item's own "basePrice" wins when it is readable.
    double price = core::lenient::asDouble(field(document, "price"), 0);
    // With a price of 12 and a basePrice of "10.5" the item costs 10.5; with a basePrice of null
    // it stays at 12. If neither can be read, the price is 0.
    if (const auto basePrice = numberOrNumericText(field(document, "basePrice"))) {
      price = *basePrice;
    }

    auto item = std::make_shared<models::MenuItem>(
        models::MenuItemFields{
            .id = id,
            .categoryId = categoryId,
            .name = name,
            .nameAr = firstTextField(document, {"nameAr", "name_ar"}),
            .description =
                firstTextField(document, {"descriptionEn", "description", "description_en"}),
            .descriptionAr = firstTextField(document, {"descriptionAr", "description_ar"}),
            .price = price,
            .cost = 0,
            .localImagePath = firstTextField(document, {"imageDataUrl", "imageSource"}),
            .ingredients = {},
            .taxRate =
                core::lenient::asDouble(field(document, "taxRate"), settings_.defaultTaxRate),
            .modifierGroupIds = {},
            .sizeOptions = codecs::menuItemSizeOptionsFromJson(field(document, "sizeOptions")),
            .available = boolField(document, "available", true),
            .externalOrderingEnabled = boolField(document, "externalOrderingEnabled", true),
            .externalOrderingWeekdays =
                [&] {
                  // The list needs a name, because begin and end must come from the same object;
                  // two separate calls would give iterators into two different temporaries.
                  const QList<int> days =
                      core::lenient::asIntList(field(document, "externalOrderingWeekdays"));
                  return std::vector<int>(days.begin(), days.end());
                }(),
            .externalOrderingStartTime = textField(document, "externalOrderingStartTime"),
            .externalOrderingEndTime = textField(document, "externalOrderingEndTime"),
            .channelOverrides =
                codecs::menuChannelOverridesFromJson(field(document, "channelOverrides")),
            .deliveryRiderPrices =
                codecs::deliveryRiderPricesFromJson(field(document, "deliveryRiderPrices")),
            .branchIds = std::move(branchIds),
        },
        clock());
    // The test is a method of the item, so the item is built first. It runs before the category is
    // made, so a category whose items are all unavailable does not appear in the menu.
    if (!item->isAvailableForOrderChannel(QStringLiteral("quorvel"), branchId, clock())) continue;

    if (!categoryIds.contains(categoryId)) {
      // Inserted before the colour is picked, so the size is already 1 for the first category,
      // which takes palette entry 1. The sixth gives 6 % 6 = 0 and takes entry 0, and the seventh
      // starts again at entry 1. Name and fixed-price flag come from the first accepted document
      // of the category.
      categoryIds.insert(categoryId);
      newCategories.push_back(std::make_shared<models::MenuCategory>(models::MenuCategory{
          .id = categoryId,
          .name = textField(document, "categoryName", categoryId),
          .color = kImportedCategoryPalette[categoryIds.size() % kImportedCategoryPalette.size()],
          .fixedPrice = boolField(document, "fixedPrice", true),
      }));
    }
    newItems.push_back(std::move(item));
  }

  // Counted before the list is moved into menuItems_, after which its size can no longer be relied
  // on.
  const int count = static_cast<int>(newItems.size());
  // Both lists are replaced as a whole, also when no document was accepted: the old menu is then
  // cleared and the status line says that it is empty.
  categories_ = std::move(newCategories);
  _noteAll(RecordKind::category);
  menuItems_ = std::move(newItems);
  _noteAll(RecordKind::menuItem);
  _setStatus(count > 0 ? QStringLiteral("Public Quorvel loaded: %1 item(s).").arg(count)
                       : QStringLiteral("Public Quorvel is empty."));
  return count;
}

// ------------------------------------------------------------------------------ integrations

void InMemoryPosStore::addApiIntegration(const QString& name, const QString& apiLink,
                                         const QString& apiKey) {
  if (_refusedChange()) return;
  auto tx = transaction();
  const QString trimmedName = core::trimText(name);
  // A name that is blank after trimming adds nothing, and the caller is not told.
  if (trimmedName.isEmpty()) return;
  auto integration = std::make_shared<models::ApiIntegration>(models::ApiIntegration{
      .id = nextId(QStringLiteral("api-")),
      .name = trimmedName,
      .apiLink = core::trimText(apiLink),
      .apiKey = core::trimText(apiKey),
      .active = true,
      .provider = deliveryProviderKey(trimmedName),
      .storeId = QString(),
      .menuSyncEnabled = true,
      .orderWebhookEnabled = true,
      .priceMarkupPercent = 0,
      .webhookPath = QString(),
      .syncStatus = QStringLiteral("Not connected"),
      .lastMenuSyncAt = std::nullopt,
      .lastOrderReceivedAt = std::nullopt,
  });
  apiIntegrations_.push_back(integration);
  _noteAdded(RecordKind::apiIntegration, integration->id);
}

void InMemoryPosStore::updateApiIntegration(
    const std::shared_ptr<const models::ApiIntegration>& integration,
    const ApiIntegrationDetails& details) {
  if (_refusedChange()) return;
  auto tx = transaction();
  if (!integration) return;
  // Edits the shared record in place. The sync status and the times of the last menu sync and last
  // order are not touched.
  models::ApiIntegration& target = _edit(integration);
  target.name = core::trimText(details.name);
  target.apiLink = core::trimText(details.apiLink);
  target.apiKey = core::trimText(details.apiKey);
  target.storeId = core::trimText(details.storeId);
  target.active = details.active;
  target.menuSyncEnabled = details.menuSyncEnabled;
  target.orderWebhookEnabled = details.orderWebhookEnabled;
  target.priceMarkupPercent = details.priceMarkupPercent;
  const QString provider = core::trimText(details.provider);
  // Falls back to the name when no provider is given, and so must come after the name has been set
  // and trimmed above.
  target.provider = deliveryProviderKey(provider.isEmpty() ? target.name : provider);
  // Partners receive the menu with their own prices, so every item goes up again.
  _queueAllMenuItemsForSync();
}

void InMemoryPosStore::removeApiIntegration(
    std::shared_ptr<const models::ApiIntegration> integration) {
  if (_refusedChange()) return;
  auto tx = transaction();
  if (!integration) return;
  const QString id = integration->id;
  // Matched by id, as with menu items, so an older pointer to the same partner still removes it.
  // If none matches, no removal is noted, yet the items are queued all the same.
  if (std::erase_if(apiIntegrations_, [&](const auto& candidate) { return candidate->id == id; }) >
      0) {
    _noteRemoved(RecordKind::apiIntegration, id);
  }
  _queueAllMenuItemsForSync();
}

}  // namespace store
