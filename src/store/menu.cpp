// Menu and category editing, the public-menu import, and the delivery and API partners.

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

bool usesHybridMode(const models::PosSettings& settings) {
  return settings.databaseMode == models::DatabaseMode::hybridOfflineFirst;
}

void markMenuChange(InMemoryPosStore& store) {
  store.markLocalChangePending();
  store.notifyListeners();
}

// The provider key of a partner's name or provider text.
QString deliveryProviderKey(const QString& text) {
  return codecs::deliveryProviderKey(core::jsonText(text));
}

// A JSON number, or a text that parses as one; none otherwise.
std::optional<double> numberOrNumericText(const Json& value) {
  if (value.is_number()) return core::lenient::asDouble(value);
  if (value.is_string()) {
    return core::lenient::parseDoubleText(core::fromStd(value.get_ref<const std::string&>()));
  }
  return std::nullopt;
}

template <typename T>
void _replaceListContents(RecordList<T>& list, RecordList<T> contents) {
  list.clear();
  list.insert(list.end(), std::make_move_iterator(contents.begin()),
              std::make_move_iterator(contents.end()));
}

}  // namespace

// ------------------------------------------------------------------------------------- items

RecordList<models::MenuItem> InMemoryPosStore::activeBranchMenuItems() const {
  RecordList<models::MenuItem> result;
  const auto branch = activeBranch();
  const QString branchId = branch ? branch->id : QString();
  for (const auto& item : menuItems) {
    if (item->isAvailableInBranch(branchId)) result.push_back(item);
  }
  return result;
}

void InMemoryPosStore::addMenuItem(const MenuItemDetails& details) {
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
          .taxRate = settings.defaultTaxRate,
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
  menuItems.push_back(item);
  _queueMenuItemSyncChange(item->id);
  notifyListeners();
}

void InMemoryPosStore::updateMenuItem(const std::shared_ptr<models::MenuItem>& item,
                                      const MenuItemDetails& details) {
  if (!item) return;
  models::MenuItem& target = *item;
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
  _queueMenuItemSyncChange(target.id);
  // The lines of unsettled orders hold this very item: their texts changed with it.
  _noteTicketsForSync([&item](const models::Ticket& ticket) {
    return std::any_of(ticket.lines.begin(), ticket.lines.end(),
                       [&item](const auto& line) { return line && line->item == item; });
  });
  notifyListeners();
}

void InMemoryPosStore::removeMenuItem(std::shared_ptr<models::MenuItem> item) {
  if (!item) return;
  const QString id = item->id;
  std::erase_if(menuItems, [&](const auto& candidate) { return candidate->id == id; });
  _queueMenuItemSyncChange(id, models::PendingSyncAction::delete_);
  notifyListeners();
}

// -------------------------------------------------------------------------------- categories

std::shared_ptr<models::MenuCategory> InMemoryPosStore::addMenuCategory(std::uint32_t color,
                                                                        bool fixedPrice,
                                                                        const QString& name) {
  const QString trimmed = core::trimText(name);
  if (trimmed.isEmpty()) throw std::invalid_argument("Category name is required.");
  auto category = std::make_shared<models::MenuCategory>(models::MenuCategory{
      .id = nextId(QStringLiteral("cat-")),
      .name = trimmed,
      .color = color,
      .fixedPrice = fixedPrice,
  });
  categories.push_back(category);
  markMenuChange(*this);
  return category;
}

bool InMemoryPosStore::updateMenuCategory(std::shared_ptr<models::MenuCategory> category,
                                          std::uint32_t color, bool fixedPrice,
                                          const QString& name) {
  const QString trimmed = core::trimText(name);
  if (!category || trimmed.isEmpty()) return false;
  const QString id = category->id;
  const auto it = std::find_if(categories.begin(), categories.end(),
                               [&](const auto& candidate) { return candidate->id == id; });
  if (it == categories.end()) return false;
  *it = std::make_shared<models::MenuCategory>(models::MenuCategory{
      .id = id,
      .name = trimmed,
      .color = color,
      .fixedPrice = fixedPrice,
  });
  if (usesHybridMode(settings)) {
    const core::DateTime time = now();
    for (const auto& item : menuItems) {
      if (item->categoryId != id) continue;
      _queuePendingSyncChange(models::PendingSyncChangeKind::menuItem, item->id, time);
      pendingSyncChangeCount = static_cast<int>(pendingSyncChanges.size());
    }
  }
  markMenuChange(*this);
  return true;
}

bool InMemoryPosStore::removeMenuCategory(std::shared_ptr<models::MenuCategory> category,
                                          const std::optional<QString>& replacementCategoryId) {
  if (!category) return false;
  const QString id = category->id;
  const auto position = std::find_if(categories.begin(), categories.end(),
                                     [&](const auto& candidate) { return candidate->id == id; });
  if (position == categories.end()) return false;
  if (categories.size() < 2) return false;

  RecordList<models::MenuItem> items;
  for (const auto& item : menuItems) {
    if (item->categoryId == id) items.push_back(item);
  }
  const QString replacement = core::trimText(replacementCategoryId.value_or(QString()));
  if (!items.empty()) {
    const bool replacementExists =
        !replacement.isEmpty() && replacement != id &&
        std::any_of(categories.begin(), categories.end(),
                    [&](const auto& candidate) { return candidate->id == replacement; });
    if (!replacementExists) return false;
    const core::DateTime time = now();
    for (const auto& item : items) {
      item->categoryId = replacement;
      if (usesHybridMode(settings)) {
        _queuePendingSyncChange(models::PendingSyncChangeKind::menuItem, item->id, time);
        pendingSyncChangeCount = static_cast<int>(pendingSyncChanges.size());
      }
    }
  }
  categories.erase(position);
  markMenuChange(*this);
  return true;
}

// ------------------------------------------------------------------------------- public menu

int InMemoryPosStore::importPublicMenuItemDocuments(const std::vector<core::Json>& documents) {
  using codecs::boolField;
  using codecs::firstTextField;
  using codecs::textField;

  const auto branch = activeBranch();
  const QString branchId = branch ? branch->id : QString();
  RecordList<models::MenuCategory> newCategories;
  RecordList<models::MenuItem> newItems;
  tsl::ordered_set<QString> categoryIds;

  for (const Json& document : documents) {
    // A document nested deeper than any menu item is unreadable; reading it could recurse per
    // level.
    if (!core::jsonDepthWithin(document)) continue;
    const QString id = core::trimText(textField(document, "id"));
    const QString categoryId =
        core::trimText(textField(document, "categoryId", QStringLiteral("menu")));
    const QString name = core::trimText(firstTextField(document, {"name", "nameEn"}));
    if (id.isEmpty() || categoryId.isEmpty() || name.isEmpty()) continue;

    tsl::ordered_set<QString> branchIds;
    for (const QString& branchText : core::lenient::asStringList(field(document, "branchIds"))) {
      branchIds.insert(branchText);
    }
    if (!branchIds.empty() && !branchIds.contains(branchId)) continue;

    // "price" is the phone-menu price; the item's own "basePrice" wins when it is readable.
    double price = core::lenient::asDouble(field(document, "price"), 0);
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
            .taxRate = core::lenient::asDouble(field(document, "taxRate"), settings.defaultTaxRate),
            .modifierGroupIds = {},
            .sizeOptions = codecs::menuItemSizeOptionsFromJson(field(document, "sizeOptions")),
            .available = boolField(document, "available", true),
            .externalOrderingEnabled = boolField(document, "externalOrderingEnabled", true),
            .externalOrderingWeekdays =
                [&] {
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
    if (!item->isAvailableForOrderChannel(QStringLiteral("quorvel"), branchId, clock())) continue;

    if (!categoryIds.contains(categoryId)) {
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

  const int count = static_cast<int>(newItems.size());
  _replaceListContents(categories, std::move(newCategories));
  _replaceListContents(menuItems, std::move(newItems));
  settings.backupStatus = count > 0
                              ? QStringLiteral("Public Quorvel loaded: %1 item(s).").arg(count)
                              : QStringLiteral("Public Quorvel is empty.");
  // The cloud's own menu: neither queued back to it nor saved by this notification.
  pendingSyncSkip = true;
  localSaveSkip = true;
  notifyListeners();
  return count;
}

// ------------------------------------------------------------------------------ integrations

void InMemoryPosStore::addApiIntegration(const QString& name, const QString& apiLink,
                                         const QString& apiKey) {
  const QString trimmedName = core::trimText(name);
  if (trimmedName.isEmpty()) return;
  apiIntegrations.push_back(std::make_shared<models::ApiIntegration>(models::ApiIntegration{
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
  }));
  notifyListeners();
}

void InMemoryPosStore::updateApiIntegration(
    const std::shared_ptr<models::ApiIntegration>& integration,
    const ApiIntegrationDetails& details) {
  if (!integration) return;
  models::ApiIntegration& target = *integration;
  target.name = core::trimText(details.name);
  target.apiLink = core::trimText(details.apiLink);
  target.apiKey = core::trimText(details.apiKey);
  target.storeId = core::trimText(details.storeId);
  target.active = details.active;
  target.menuSyncEnabled = details.menuSyncEnabled;
  target.orderWebhookEnabled = details.orderWebhookEnabled;
  target.priceMarkupPercent = details.priceMarkupPercent;
  const QString provider = core::trimText(details.provider);
  target.provider = deliveryProviderKey(provider.isEmpty() ? target.name : provider);
  // Partners receive the menu with their own prices, so every item goes up again.
  _queueAllMenuItemsForSync();
  notifyListeners();
}

void InMemoryPosStore::removeApiIntegration(std::shared_ptr<models::ApiIntegration> integration) {
  if (!integration) return;
  const QString id = integration->id;
  std::erase_if(apiIntegrations, [&](const auto& candidate) { return candidate->id == id; });
  _queueAllMenuItemsForSync();
  notifyListeners();
}

}  // namespace store
