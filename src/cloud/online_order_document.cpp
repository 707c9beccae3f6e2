/*
 * Derives the Firestore paths and the sync readiness from the settings, and turns tickets and menu
 * items into the documents stored there. Nothing here talks to the cloud: the functions return
 * plain strings and ValueMaps, and the time comes in as an argument or a clock. Small helpers each
 * build one nested part or add a group of fields to a document. The public menu document reuses
 * the helpers of the full one, and the delivery document starts as a public document and then
 * replaces and adds fields, so a change to a shared helper shows in several collections at once.
 */
#include "cloud/online_order_document.h"

#include <QStringList>

#include "core/enum_names.h"
#include "core/text.h"
#include "models/enums.h"
#include "models/restaurant.h"

namespace cloud {

namespace {

// Since the base is normalized, exactly one slash joins the two: the default path gives
// restaurants/main/orders for "orders".
QString underRestaurant(const models::PosSettings& settings, const char* collection) {
  return normalizedFirestoreRestaurantPath(settings) + QLatin1Char('/') + QLatin1String(collection);
}

}  // namespace

// An empty setting falls back to the default path, and empty segments are dropped: "
// /restaurants// cafe/ " becomes restaurants/cafe. The default is applied before the split, so a
// setting of slashes alone, such as "//", keeps no segment and gives an empty path; the checks
// below rely on that to notice it.
QString normalizedFirestoreRestaurantPath(const models::PosSettings& settings) {
  QString path = core::trimText(settings.firestoreRestaurantPath);
  if (path.isEmpty()) path = QStringLiteral("restaurants/main");
  QStringList kept;
  for (const QString& segment : path.split(QLatin1Char('/'))) {
    const QString trimmed = core::trimText(segment);
    if (!trimmed.isEmpty()) kept << trimmed;
  }
  return kept.join(QLatin1Char('/'));
}

QString firestoreOrderCollectionPath(const models::PosSettings& settings) {
  return underRestaurant(settings, "orders");
}

QString firestoreMenuItemCollectionPath(const models::PosSettings& settings) {
  return underRestaurant(settings, "menuItems");
}

QString firestorePublicMenuItemCollectionPath(const models::PosSettings& settings) {
  return underRestaurant(settings, "publicMenuItems");
}

QString firestoreDeliveryMenuItemCollectionPath(const models::PosSettings& settings) {
  return underRestaurant(settings, "deliveryMenuItems");
}

// An unset restaurant path still passes, because it normalizes to the default; what fails is a
// blank project id or a path without a single usable segment.
bool firebaseTargetConfigured(const models::PosSettings& settings) {
  return !core::trimText(settings.firebaseProjectId).isEmpty() &&
         !normalizedFirestoreRestaurantPath(settings).isEmpty();
}

bool onlineOrderSyncReady(const models::PosSettings& settings) {
  return settings.databaseMode == models::DatabaseMode::hybridOfflineFirst &&
         firebaseTargetConfigured(settings);
}

// Tests the same conditions as onlineOrderSyncReady, one by one, so the last message is returned
// exactly when that function is true. A condition added to one must be added to the other. The
// order decides which message wins when several things are missing: the mode first, then the
// project, then the path.
QString onlineOrderSyncStatusMessage(const models::PosSettings& settings) {
  if (settings.databaseMode != models::DatabaseMode::hybridOfflineFirst)
    return QStringLiteral("Offline only. Cloud sync is disabled.");
  if (core::trimText(settings.firebaseProjectId).isEmpty())
    return QStringLiteral("Hybrid cloud connection is not configured.");
  // A path of separators and blanks names no restaurant: say so rather than "ready".
  if (normalizedFirestoreRestaurantPath(settings).isEmpty())
    return QStringLiteral("Restaurant cloud path is missing.");
  return QStringLiteral("Hybrid First Offline cloud sync is ready.");
}

}  // namespace cloud

// --- Documents ---

namespace cloud {

namespace {

// Times are stored as ISO text in local time, not as Firestore timestamps, so a reader has to
// parse them as text.
Value timeText(const core::DateTime& t) { return t.toLocal().toIso8601(); }

// A missing time is written as null and the key is kept. A merge write then overwrites an earlier
// value, which leaving the key out would not do. The two helpers below follow the same rule.
Value optionalTime(const std::optional<core::DateTime>& t) {
  return t ? timeText(*t) : Value(nullptr);
}

Value optionalText(const std::optional<QString>& t) { return t ? Value(*t) : Value(nullptr); }

Value optionalNumber(const std::optional<double>& v) { return v ? Value(*v) : Value(nullptr); }

// Stores an enum by its name and not by its number, so enumerators can be reordered without
// changing what stored documents mean; a changed name does change it.
template <typename E>
Value name(E value) {
  return core::enumName(value);
}

// A line that has lost its menu item is still written, with the fields of a default MenuItem in
// place of the item's. Quantity, price, subtotal and tax are asked of the line and not of the
// item, so they are the figures of this sale.
ValueMap orderLineDocument(const models::TicketLine& line) {
  const models::MenuItem empty;
  const models::MenuItem& item = line.item ? *line.item : empty;
  ValueList modifiers;
  for (const auto& option : line.modifiers) {
    // Null entries are skipped here and in the other lists of pointers in these documents, so a
    // list can be shorter than the model's.
    if (!option) continue;
    modifiers.emplace_back(ValueMap{
        {QStringLiteral("id"), option->id},
        {QStringLiteral("name"), option->name},
        {QStringLiteral("priceDelta"), option->priceDelta},
    });
  }
  return ValueMap{
      {QStringLiteral("lineId"), line.id},
      {QStringLiteral("itemId"), item.id},
      {QStringLiteral("categoryId"), item.categoryId},
      {QStringLiteral("name"), item.name},
      {QStringLiteral("nameEn"), item.name},
      {QStringLiteral("nameAr"), item.nameAr},
      {QStringLiteral("quantity"), line.quantity},
      {QStringLiteral("unitPrice"), line.unitPrice()},
      {QStringLiteral("subtotal"), line.subtotal()},
      {QStringLiteral("tax"), line.tax()},
      {QStringLiteral("sentToKitchen"), line.sentToKitchen},
      {QStringLiteral("note"), line.note},
      {QStringLiteral("modifiers"), std::move(modifiers)},
  };
}

// Used for both the ready and the receipt message, which gives the two the same shape; queuedAt is
// null while nothing has been queued.
ValueMap notificationDocument(models::WhatsAppDeliveryStatus status,
                              const std::optional<core::DateTime>& queuedAt) {
  return ValueMap{{QStringLiteral("status"), name(status)},
                  {QStringLiteral("queuedAt"), optionalTime(queuedAt)}};
}

// The channel keys the documents name; the counter's own channel is never written.
const QString kChannels[] = {QStringLiteral("quorvel"), QStringLiteral("staffOrders"),
                             QStringLiteral("delivery")};

// The answer depends on the clock, so it holds for the moment the document is built and grows old
// until the document is written again.
ValueMap channelAvailabilityDocument(const models::MenuItem& item, const core::Clock& clock) {
  ValueMap out;
  for (const QString& channel : kChannels)
    out.set(channel, item.isAvailableForOrderChannel(channel, QString(), clock));
  return out;
}

// A price is written for each channel, also for one where the item cannot be ordered at the
// moment; availability is told by channelAvailability alone.
ValueMap channelPricesDocument(const models::MenuItem& item) {
  ValueMap out;
  for (const QString& channel : kChannels) out.set(channel, item.priceForOrderChannel(channel));
  return out;
}

// The keys come from the item's own overrides and not from the fixed channel list, so this map may
// hold fewer channels than the two above, or others. A null priceOverride says that the channel
// has no price of its own.
ValueMap channelOverridesDocument(const models::MenuItem& item) {
  ValueMap out;
  for (const auto& [key, o] : item.channelOverrides) {
    out.set(key, ValueMap{
                     {QStringLiteral("enabled"), o.enabled},
                     {QStringLiteral("priceOverride"), optionalNumber(o.priceOverride)},
                     {QStringLiteral("externalItemId"), o.externalItemId},
                     {QStringLiteral("syncStatus"), o.syncStatus},
                     {QStringLiteral("lastSyncedAt"), optionalTime(o.lastSyncedAt)},
                     {QStringLiteral("lastError"), o.lastError},
                 });
  }
  return out;
}

// When the stored key normalizes to "generic", the rider's name is normalized instead, so an entry
// that names its provider only there still gets a specific key. If the name says no more, the
// result may be "generic" again.
QString riderProviderKey(const models::DeliveryRiderPrice& rider) {
  const QString key = models::normalizeDeliveryProviderKey(rider.providerKey);
  if (key != QLatin1String("generic")) return key;
  return models::normalizeDeliveryProviderKey(rider.riderName);
}

ValueList deliveryRiderPricesDocument(const models::MenuItem& item) {
  ValueList out;
  for (const auto& rider : item.deliveryRiderPrices) {
    if (!rider) continue;
    out.emplace_back(ValueMap{
        {QStringLiteral("id"), rider->id},
        {QStringLiteral("riderName"), rider->riderName},
        {QStringLiteral("providerKey"), riderProviderKey(*rider)},
        {QStringLiteral("priceOverride"), optionalNumber(rider->priceOverride)},
        {QStringLiteral("externalItemId"), rider->externalItemId},
    });
  }
  return out;
}

ValueList sizeOptionsDocument(const models::MenuItem& item) {
  ValueList out;
  for (const auto& size : item.sizeOptions) {
    if (!size) continue;
    out.emplace_back(ValueMap{{QStringLiteral("id"), size->id},
                              {QStringLiteral("name"), size->name},
                              {QStringLiteral("price"), size->price}});
  }
  return out;
}

// Sorts the picture into one of three cases: a data URL is embedded in the document, any other
// text is passed on as a reference, and a blank one gives "none". The test is case-sensitive and
// runs on the trimmed path. An embedded picture counts towards Firestore's limit of 1 MiB for a
// document.
void addPicture(ValueMap& doc, const models::MenuItem& item) {
  const QString path = core::trimText(item.localImagePath);
  QString storage = QStringLiteral("none");
  QString dataUrl;
  QString source;
  if (path.startsWith(QLatin1String("data:image/"))) {
    storage = QStringLiteral("firestoreDataUrl");
    dataUrl = path;
  } else if (!path.isEmpty()) {
    storage = QStringLiteral("externalOrLocalPath");
    source = path;
  }
  // All three keys are set in each case, so a merge write clears the old data URL when an item
  // changes from an embedded picture to a path.
  doc.set(QStringLiteral("imageStorage"), storage);
  doc.set(QStringLiteral("imageDataUrl"), dataUrl);
  doc.set(QStringLiteral("imageSource"), source);
}

ValueList branchIdsList(const models::MenuItem& item) {
  ValueList out;
  for (const QString& id : item.branchIds) out.emplace_back(id);
  return out;
}

ValueList weekdaysList(const models::MenuItem& item) {
  ValueList out;
  for (int day : item.externalOrderingWeekdays) out.emplace_back(day);
  return out;
}

// The plain and the English keys carry the same text, so a reader may use either; they have to be
// changed together.
void addTexts(ValueMap& doc, const models::MenuItem& item) {
  doc.set(QStringLiteral("name"), item.name);
  doc.set(QStringLiteral("nameEn"), item.name);
  doc.set(QStringLiteral("nameAr"), item.nameAr);
  doc.set(QStringLiteral("description"), item.description);
  doc.set(QStringLiteral("descriptionEn"), item.description);
  doc.set(QStringLiteral("descriptionAr"), item.descriptionAr);
}

void addOrderingFields(ValueMap& doc, const models::MenuItem& item) {
  doc.set(QStringLiteral("branchIds"), branchIdsList(item));
  // An empty branch list means all branches: no ids give true, and the single id b1 gives false.
  // Readers get this as a field of its own and need not know the convention.
  doc.set(QStringLiteral("sharedAcrossBranches"), item.branchIds.empty());
  doc.set(QStringLiteral("externalOrderingEnabled"), item.externalOrderingEnabled);
  doc.set(QStringLiteral("externalOrderingWeekdays"), weekdaysList(item));
  doc.set(QStringLiteral("externalOrderingStartTime"), item.externalOrderingStartTime);
  doc.set(QStringLiteral("externalOrderingEndTime"), item.externalOrderingEndTime);
}

// Both the full and the public document call this, and the delivery document inherits the result,
// so a key added here reaches all three.
void addChannelDocuments(ValueMap& doc, const models::MenuItem& item, const core::Clock& clock) {
  doc.set(QStringLiteral("channelAvailability"), channelAvailabilityDocument(item, clock));
  doc.set(QStringLiteral("channelPrices"), channelPricesDocument(item));
  doc.set(QStringLiteral("channelOverrides"), channelOverridesDocument(item));
  doc.set(QStringLiteral("deliveryRiderPrices"), deliveryRiderPricesDocument(item));
}

// One provider's entry in the delivery document. Its price is worked out by the integration for
// this item, so it can differ from the base price beside it and from the other providers' prices.
ValueMap deliveryProviderDocument(const models::MenuItem& item,
                                  const models::ApiIntegration& integration) {
  const QString provider = integration.providerKey();
  QString externalId;
  // The provider's own rider entry is asked first, and the override of the delivery channel is the
  // fallback. Trimming comes before the test, so a rider id of blanks with an override id of D7
  // gives D7. With neither, the id stays empty.
  if (const auto rider = item.deliveryRiderPriceForProvider(provider))
    externalId = core::trimText(rider->externalItemId);
  if (externalId.isEmpty())
    externalId = core::trimText(item.channelOverride(QStringLiteral("delivery")).externalItemId);
  return ValueMap{
      {QStringLiteral("integrationId"), integration.id},
      {QStringLiteral("displayName"), integration.name},
      {QStringLiteral("provider"), provider},
      {QStringLiteral("storeId"), integration.storeId},
      {QStringLiteral("menuSyncEnabled"), integration.menuSyncEnabled},
      {QStringLiteral("orderWebhookEnabled"), integration.orderWebhookEnabled},
      {QStringLiteral("priceMarkupPercent"), integration.priceMarkupPercent},
      {QStringLiteral("price"), integration.deliveryPriceFor(item)},
      {QStringLiteral("externalItemId"), externalId},
      {QStringLiteral("syncStatus"), integration.syncStatus},
      {QStringLiteral("lastMenuSyncAt"), optionalTime(integration.lastMenuSyncAt)},
      {QStringLiteral("lastOrderReceivedAt"), optionalTime(integration.lastOrderReceivedAt)},
  };
}

}  // namespace

// True only when syncQueue is a map and its deviceUid is not blank. firestoreOrderDocument writes
// no syncQueue, so a document straight from it gives false until that part has been added.
bool orderDocumentNamesItsDevice(const ValueMap& document) {
  const Value& queue = document[QStringLiteral("syncQueue")];
  return queue.isMap() && !core::isBlank(queue.toMap()[QStringLiteral("deviceUid")].textForm());
}

// These spellings belong to the stored documents and need not match the enum names: the saleType
// field holds the enum's name, while source may hold staff_orders or drive_thru.
QString orderSource(const models::Ticket& ticket) {
  using models::SaleType;
  switch (ticket.saleType) {
    case SaleType::quorvel:
      return QStringLiteral("quorvel");
    case SaleType::staffOrders:
      return QStringLiteral("staff_orders");
    case SaleType::online:
      // An online order is credited to the named source if the ticket has one, so this field is
      // not a closed set of values.
      return ticket.onlineSourceName.isEmpty() ? QStringLiteral("online") : ticket.onlineSourceName;
    case SaleType::driveThru:
      return QStringLiteral("drive_thru");
    case SaleType::table:
    case SaleType::quick:
      break;
  }
  // Reached by table and quick sales. The switch has no default, so that a compiler can warn about
  // a sale type added later; until it gets a case, its enum name is used.
  return core::enumName(ticket.saleType);
}

// Builds the whole order anew from the ticket, with the settings supplying the project, path,
// currency and tax profile. The caller passes updatedAt, so the same ticket, settings and time
// give the same document, and one time can be shared with other writes of the same run.
ValueMap firestoreOrderDocument(const models::Ticket& ticket, const models::PosSettings& settings,
                                const core::DateTime& updatedAt) {
  const QString restaurantPath = normalizedFirestoreRestaurantPath(settings);
  ValueList items;
  bool sent = false;
  for (const auto& line : ticket.lines) {
    if (!line) continue;
    // One sent line is enough: lines with false, true, false make kitchen.sent true. Null lines
    // take no part.
    sent = sent || line->sentToKitchen;
    items.emplace_back(orderLineDocument(*line));
  }
  ValueList payments;
  for (const auto& p : ticket.payments) {
    if (!p) continue;
    payments.emplace_back(ValueMap{
        {QStringLiteral("id"), p->id},
        {QStringLiteral("type"), name(p->type)},
        {QStringLiteral("amount"), p->amount},
        {QStringLiteral("tenderedAmount"), p->tenderedAmount},
        {QStringLiteral("changeDue"), p->changeDue},
        {QStringLiteral("paidAt"), timeText(p->paidAt)},
    });
  }
  // Total and paid are taken once and used for the balance too, so the three stored figures agree:
  // 50 and 20 give 30. The balance is not held at zero; 50 with 60 paid gives -10.
  const double total = ticket.total();
  const double paid = ticket.paid();
  using models::TicketStatus;
  // Groups without data are still written with their full set of keys: a ticket without an opener
  // gets an empty id and name, and unset times become null. Kitchen ready and closed both come
  // from the single ticket status, so they are never true together, and ready turns false again
  // when the ticket closes.
  return ValueMap{
      {QStringLiteral("schemaVersion"), 1},
      {QStringLiteral("projectId"), core::trimText(settings.firebaseProjectId)},
      {QStringLiteral("restaurantPath"), restaurantPath},
      {QStringLiteral("branchId"), ticket.branchId},
      {QStringLiteral("branchPath"),
       restaurantPath + QStringLiteral("/branches/") + ticket.branchId},
      {QStringLiteral("orderId"), ticket.id},
      {QStringLiteral("orderNumber"), ticket.number},
      {QStringLiteral("saleType"), name(ticket.saleType)},
      {QStringLiteral("status"), name(ticket.status)},
      {QStringLiteral("source"), orderSource(ticket)},
      {QStringLiteral("cashCounterNumber"), ticket.cashCounterNumber},
      {QStringLiteral("openedAt"), timeText(ticket.openedAt)},
      {QStringLiteral("updatedAt"), timeText(updatedAt)},
      {QStringLiteral("openedBy"),
       ValueMap{{QStringLiteral("id"), ticket.openedBy ? ticket.openedBy->id : QString()},
                {QStringLiteral("name"), ticket.openedBy ? ticket.openedBy->name : QString()}}},
      {QStringLiteral("customer"),
       ValueMap{
           {QStringLiteral("customerId"), optionalText(ticket.customerId)},
           {QStringLiteral("onlineSourceName"), ticket.onlineSourceName},
           {QStringLiteral("portalSessionToken"), ticket.portalSessionToken.value_or(QString())},
           {QStringLiteral("portalSessionTimestamp"), ticket.portalSessionTimestamp},
           {QStringLiteral("portalSessionSignature"), ticket.portalSessionSignature},
           {QStringLiteral("clientIp"), ticket.portalClientIp},
           {QStringLiteral("clientMac"), ticket.portalClientMac},
           {QStringLiteral("whatsAppNumber"), core::trimText(ticket.whatsAppNumber)},
           {QStringLiteral("whatsAppConsent"), ticket.whatsAppConsent},
           {QStringLiteral("whatsAppConsentAt"), optionalTime(ticket.whatsAppConsentAt)},
           {QStringLiteral("whatsAppConsentSource"), ticket.whatsAppConsentSource},
       }},
      {QStringLiteral("vehicle"),
       ValueMap{
           {QStringLiteral("plate"), core::trimText(ticket.carPlate).toUpper()},
           {QStringLiteral("colorHex"), core::trimText(ticket.carColorHex).toUpper()},
           {QStringLiteral("colorName"), models::vehicleColorName(ticket.carColorHex)},
           {QStringLiteral("summary"), models::ticketVehicleSummary(ticket)},
       }},
      {QStringLiteral("items"), std::move(items)},
      {QStringLiteral("totals"),
       ValueMap{
           {QStringLiteral("currency"), settings.currency},
           {QStringLiteral("subtotal"), ticket.subtotal()},
           {QStringLiteral("tax"), ticket.tax()},
           {QStringLiteral("serviceCharge"), ticket.serviceCharge},
           {QStringLiteral("discount"), ticket.discount},
           {QStringLiteral("total"), total},
           {QStringLiteral("paid"), paid},
           {QStringLiteral("balance"), total - paid},
       }},
      {QStringLiteral("payments"), std::move(payments)},
      {QStringLiteral("eInvoice"),
       ValueMap{
           {QStringLiteral("profile"), name(settings.taxAuthorityProfile)},
           {QStringLiteral("countryCode"),
            models::taxAuthorityCountryCode(settings.taxAuthorityProfile)},
           {QStringLiteral("invoiceKind"), name(ticket.taxInvoiceKind)},
           {QStringLiteral("uuid"), ticket.invoiceUuid},
           {QStringLiteral("sequence"), ticket.invoiceSequence},
           {QStringLiteral("previousHash"), ticket.previousInvoiceHash},
           {QStringLiteral("hash"), ticket.invoiceHash},
           {QStringLiteral("xmlPayload"), ticket.invoiceXmlPayload},
           {QStringLiteral("qrPayload"), ticket.invoiceQrPayload},
           {QStringLiteral("qrFormat"), name(ticket.invoiceQrFormat)},
           {QStringLiteral("submissionModel"), name(ticket.eInvoiceSubmissionModel)},
           {QStringLiteral("status"), name(ticket.eInvoiceStatus)},
           {QStringLiteral("issuedAt"), optionalTime(ticket.invoiceIssuedAt)},
           {QStringLiteral("submittedAt"), optionalTime(ticket.eInvoiceSubmittedAt)},
           {QStringLiteral("acceptedAt"), optionalTime(ticket.eInvoiceAcceptedAt)},
           {QStringLiteral("locked"), ticket.invoiceLocked},
           {QStringLiteral("providerReference"), ticket.eInvoiceProviderReference},
           {QStringLiteral("authorityReference"), ticket.eInvoiceAuthorityReference},
           {QStringLiteral("rejectionReason"), ticket.eInvoiceRejectionReason},
           {QStringLiteral("responsePayload"), ticket.eInvoiceResponsePayload},
           {QStringLiteral("payloadJson"), ticket.invoicePayloadJson},
       }},
      {QStringLiteral("kitchen"),
       ValueMap{{QStringLiteral("sent"), sent},
                {QStringLiteral("ready"), ticket.status == TicketStatus::ready},
                {QStringLiteral("closed"), ticket.status == TicketStatus::closed}}},
      {QStringLiteral("customerNotifications"),
       ValueMap{
           {QStringLiteral("ready"),
            notificationDocument(ticket.readyNotificationStatus, ticket.readyNotificationQueuedAt)},
           {QStringLiteral("receipt"), notificationDocument(ticket.receiptNotificationStatus,
                                                            ticket.receiptNotificationQueuedAt)}}},
      {QStringLiteral("note"), ticket.note},
  };
}

// The full document, with cost and ingredients including their unit costs, which the public one
// leaves out. Fields meant for the restaurant alone belong here and not in the shared helpers,
// since those feed the public and delivery documents too.
ValueMap firestoreMenuItemDocument(const models::MenuItem& item, const core::Clock& clock) {
  ValueMap doc{{QStringLiteral("schemaVersion"), 1},
               {QStringLiteral("id"), item.id},
               {QStringLiteral("categoryId"), item.categoryId}};
  addTexts(doc, item);
  doc.set(QStringLiteral("price"), item.price);
  doc.set(QStringLiteral("cost"), item.cost);
  doc.set(QStringLiteral("taxRate"), item.taxRate);
  // The item's own switch as stored; the field currentlyAvailableForExternalOrdering below is
  // worked out with the clock as well.
  doc.set(QStringLiteral("available"), item.available);
  addOrderingFields(doc, item);
  doc.set(QStringLiteral("currentlyAvailableForExternalOrdering"),
          item.isAvailableForExternalOrdering(QString(), clock));
  addChannelDocuments(doc, item, clock);
  ValueList groups;
  for (const QString& id : item.modifierGroupIds) groups.emplace_back(id);
  doc.set(QStringLiteral("modifierGroupIds"), std::move(groups));
  doc.set(QStringLiteral("sizeOptions"), sizeOptionsDocument(item));
  addPicture(doc, item);
  ValueList ingredients;
  // Each ingredient carries its name and unit cost beside the inventory id, so a reader can show
  // them without a second lookup.
  for (const auto& ing : item.ingredients) {
    if (!ing) continue;
    ingredients.emplace_back(ValueMap{{QStringLiteral("inventoryItemId"), ing->inventoryItemId},
                                      {QStringLiteral("name"), ing->name},
                                      {QStringLiteral("quantity"), ing->quantity},
                                      {QStringLiteral("unitCost"), ing->unitCost}});
  }
  doc.set(QStringLiteral("ingredients"), std::move(ingredients));
  // Taken from the clock at each build, so two documents of an unchanged item differ in this
  // field; a comparison that looks for real changes has to leave it out.
  doc.set(QStringLiteral("updatedAt"), timeText(clock.now()));
  return doc;
}

// The item as the "quorvel" channel sees it: price and availability are that channel's, and
// basePrice keeps the item's plain price for comparison. Cost, ingredients and modifier group ids
// are not written. The delivery document is built on this one, so a field added here appears there
// as well.
ValueMap firestorePublicMenuItemDocument(const models::MenuItem& item,
                                         const std::optional<QString>& categoryName,
                                         const core::Clock& clock) {
  // A missing or blank category name falls back to the category id, so an item with id c-3 and a
  // name of blanks shows c-3. Otherwise the trimmed name is used.
  const QString category = categoryName && !core::isBlank(*categoryName)
                               ? core::trimText(*categoryName)
                               : item.categoryId;
  const QString phoneMenu = QStringLiteral("quorvel");
  ValueMap doc{{QStringLiteral("schemaVersion"), 1},
               {QStringLiteral("id"), item.id},
               {QStringLiteral("categoryId"), item.categoryId},
               {QStringLiteral("categoryName"), category},
               {QStringLiteral("fixedPrice"), true}};
  addTexts(doc, item);
  doc.set(QStringLiteral("price"), item.priceForOrderChannel(phoneMenu));
  doc.set(QStringLiteral("basePrice"), item.price);
  doc.set(QStringLiteral("taxRate"), item.taxRate);
  // Only says whether the channel is switched on for the item; the time of day enters with
  // currentlyAvailableForExternalOrdering, which is given the clock.
  doc.set(QStringLiteral("available"), item.isEnabledForOrderChannel(phoneMenu));
  addOrderingFields(doc, item);
  doc.set(QStringLiteral("currentlyAvailableForExternalOrdering"),
          item.isAvailableForOrderChannel(phoneMenu, QString(), clock));
  addChannelDocuments(doc, item, clock);
  doc.set(QStringLiteral("sizeOptions"), sizeOptionsDocument(item));
  addPicture(doc, item);
  doc.set(QStringLiteral("updatedAt"), timeText(clock.now()));
  return doc;
}

// Starts from the public document and replaces its price and availability with those of the
// delivery channel, then adds the channel name and the delivery part. The order matters: values
// set before the public document is copied in would be lost.
ValueMap firestoreDeliveryMenuItemDocument(
    const models::MenuItem& item,
    const std::vector<std::shared_ptr<models::ApiIntegration>>& integrations,
    const std::optional<QString>& categoryName, const core::Clock& clock) {
  const QString delivery = QStringLiteral("delivery");
  ValueMap doc = firestorePublicMenuItemDocument(item, categoryName, clock);
  double basePrice = item.priceForOrderChannel(delivery);
  const auto generic = item.deliveryRiderPriceForProvider(QStringLiteral("generic"));
  // The price of a generic rider entry beats the channel's price, but only if it is set. With an
  // item price of 10, a delivery price of 12 and a generic price of 13, price and
  // delivery.basePrice are 13, while the top-level basePrice stays 10.
  if (generic && generic->priceOverride) basePrice = *generic->priceOverride;
  doc.set(QStringLiteral("price"), basePrice);
  doc.set(QStringLiteral("available"), item.isEnabledForOrderChannel(delivery));
  doc.set(QStringLiteral("updatedAt"), timeText(clock.now()));
  int providerCount = 0;
  ValueMap providers;
  for (const auto& integration : integrations) {
    // An integration has to be active and have its menu sync on. One that is switched off is
    // simply missing from the next document built; with none left, providers is an empty map and
    // the base price still stands.
    if (!integration || !integration->active || !integration->menuSyncEnabled) continue;
    ++providerCount;
    // Two integrations of one provider share its entry: the later one's, in the first's place.
    providers.set(integration->providerKey(), deliveryProviderDocument(item, *integration));
  }
  doc.set(QStringLiteral("channel"), delivery);
  doc.set(QStringLiteral("delivery"),
          ValueMap{{QStringLiteral("basePrice"), basePrice},
                   {QStringLiteral("providerCount"), providerCount},
                   {QStringLiteral("riderPrices"), deliveryRiderPricesDocument(item)},
                   {QStringLiteral("providers"), std::move(providers)}});
  return doc;
}

}  // namespace cloud
