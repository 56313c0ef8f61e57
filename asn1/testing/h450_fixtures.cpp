/*
 * Builds encoded H.450 supplementary service APDUs from fixed sample values, to serve as test
 * messages, and decodes such octets through the same root descriptor. An element of a message is a
 * closure: invoke, invoke_global and return_result only prepare it, and apdu runs it against a
 * fresh context before encoding. For the operations in the descriptor table, put_value finds the
 * function that fills an argument or result by the address of its type descriptor. Values go in
 * from the outside inwards, a sequence or choice before what lies under it, and put_list restores
 * the context's mask after each element.
 */
#include "h450_fixtures.h"

#include <cstring>
#include <map>
#include <set>

#include "ras_fixtures.h"

namespace h450_fixtures {

namespace {

// The keys of fillers() are addresses inside this object, and put_value looks up pointers taken
// from its operations, so both sides must go through the same descriptors.
const h450::Descriptors& d() { return h450::descriptors(); }

// The length excludes the terminating NUL: "5000" is put as 4 characters.
void put_text(asn1_context& c, const asn1_ia5_string& s, const char* text) {
  s.put(c, text, static_cast<int32_t>(std::strlen(text)));
}

// The length counts 16-bit units, not octets: u"Alice" is put as 5.
void put_words(asn1_context& c, const asn1_word_string& s, const std::u16string& text) {
  s.put(c, text.data(), static_cast<int32_t>(text.size()));
}

void put_call_identifier(asn1_context& c, const h225::CallIdentifier& id) {
  // put takes this array without a length, so its size has to match what the guid descriptor
  // reads.
  static const uint8_t guid[16] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                                   0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};
  id.put(c);
  id.guid.put(c, guid);
}

// The non-standard alternative of an extension, with an H.221 identifier.
void put_extension(asn1_context& c, const h450::Extension& e) {
  static const uint8_t data[3] = {0xAB, 0xCD, 0xEF};
  const h225::NonStandardParameter& p = e.nonStandardData;
  // The choice is put before its alternative, here and again for nonStandardIdentifier, where
  // index 1 goes with the h221NonStandard fields filled below it.
  e.put(c, h450::Extension::NON_STANDARD_DATA);
  p.put(c);
  p.nonStandardIdentifier.put(c, 1);
  p.nonStandardIdentifier.h221NonStandard.put(c);
  p.nonStandardIdentifier.h221NonStandard.t35CountryCode.put(c, 0x04);
  p.nonStandardIdentifier.h221NonStandard.t35Extension.put(c, 0);
  p.nonStandardIdentifier.h221NonStandard.manufacturerCode.put(c, 0x1234);
  p.data.put(c, data, 3);
}

void put_extension_list(asn1_context& c, const h450::ExtensionList& list) {
  // The list has a single element, and put_list supplies the count and the mask handling around
  // it.
  put_list(c, list, 1, [&](uint32_t) { put_extension(c, list.element); });
}

// Also fills ctIdentifyRes, which shares this structure, so a change here alters both an argument
// and a result.
void put_ct_initiate(asn1_context& c, const h450::CtInitiateArg& a) {
  a.put(c);
  put_text(c, a.callIdentity, "12");
  put_address(c, a.reroutingNumber, "123");
}

void put_ct_setup(asn1_context& c, const h450::CtSetupArg& a) {
  a.put(c);
  put_text(c, a.callIdentity, "34");
  put_address(c, a.transferringNumber, "201");
}

void put_ct_complete(asn1_context& c, const h450::CtCompleteArg& a) {
  a.put(c);
  a.endDesignation.put(c, 1);
  put_address(c, a.redirectionNumber, "202");
  put_words(c, a.redirectionInfo, u"Bob");
  a.callStatus.put(c, 1);
}

void put_activate_diversion(asn1_context& c, const h450::ActivateDiversionQArg& a) {
  a.put(c);
  a.procedure.put(c, 2);
  a.basicService.put(c, 0);
  put_address(c, a.divertedToAddress, "300");
  put_address(c, a.servedUserNr, "201");
  put_address(c, a.activatingUserNr, "201");
}

// Serves the deactivate and the interrogate argument alike; both rows in fillers() point here.
void put_diversion_query(asn1_context& c, const h450::DiversionQueryArg& a) {
  a.put(c);
  a.procedure.put(c, 1);
  a.basicService.put(c, 0);
  put_address(c, a.servedUserNr, "201");
  put_address(c, a.userNr, "202");
}

// The one element descriptor, list.intResult, is reused for both rounds; only the list position
// held by the context tells the two results apart.
void put_int_result_list(asn1_context& c, const h450::IntResultList& list) {
  put_list(c, list, 2, [&](uint32_t i) {
    const h450::IntResult& r = list.intResult;
    r.put(c);
    put_address(c, r.servedUserNr, "201");
    r.basicService.put(c, 0);
    // The index doubles as the value, so the elements differ: procedure 0 in the first, 1 in the
    // second.
    r.procedure.put(c, i);
    put_address(c, r.divertedToAddress, "300");
    r.remoteEnabled.put(c, true);
  });
}

void put_check_restriction(asn1_context& c, const h450::CheckRestrictionArg& a) {
  a.put(c);
  put_address(c, a.servedUserNr, "201");
  a.basicService.put(c, 0);
  put_address(c, a.divertedToNr, "300");
}

void put_call_rerouting(asn1_context& c, const h450::CallReroutingArg& a) {
  static const uint8_t bearer[5] = {0x04, 0x03, 0x80, 0x90, 0xA3};
  a.put(c);
  a.reroutingReason.put(c, 1);
  put_address(c, a.calledAddress, "300");
  a.diversionCounter.put(c, 0);  // 1, in its offset form
  // The length is passed apart from the array, so the 5 here and the size of bearer must change
  // together.
  a.h225InfoElement.put(c, bearer, 5);
  put_address(c, a.lastReroutingNr, "202");
  a.subscriptionOption.put(c, 2);
  put_address(c, a.callingNumber, "201");
  put_words(c, a.callingInfo, u"Alice");
}

// Fills divertingLegInformation4 as well as divertingLegInformation1, so the two messages carry
// the same numbers and name.
void put_diverting_leg1(asn1_context& c, const h450::DivertingLegInformation1Arg& a) {
  a.put(c);
  a.diversionReason.put(c, 2);
  a.subscriptionOption.put(c, 1);
  put_address(c, a.nominatzedNr, "300");
  put_words(c, a.nominatedInfo, u"Carol");
}

void put_diverting_leg2(asn1_context& c, const h450::DivertingLegInformation2Arg& a) {
  a.put(c);
  a.diversionCounter.put(c, 2);  // 3
  a.diversionReason.put(c, 1);
  put_address(c, a.divertingNr, "202");
  put_words(c, a.redirectingInfo, u"Bob");
}

void put_diverting_leg3(asn1_context& c, const h450::DivertingLegInformation3Arg& a) {
  a.put(c);
  a.presentationAllowedIndicator.put(c, true);
  put_address(c, a.redirectionNr, "300");
}

// Shared by cpRequestArg and cpSetupArg, as put_cp_request_res is by the two matching results.
void put_cp_request(asn1_context& c, const h450::CpRequestArg& a) {
  a.put(c);
  put_address(c, a.parkingNumber, "201");
  put_address(c, a.parkedNumber, "202");
  put_address(c, a.parkedToNumber, "299");
  a.parkedToPosition.put(c, 5);
}

void put_cp_request_res(asn1_context& c, const h450::CpRequestRes& r) {
  r.put(c);
  put_address(c, r.parkedToNumber, "299");
  r.parkedToPosition.put(c, 5);
  r.parkCondition.put(c, 3);
}

void put_group_indication_on(asn1_context& c, const h450::GroupIndicationOnArg& a) {
  a.put(c);
  put_call_identifier(c, a.callPickupId);
  put_address(c, a.groupMemberUserNumber, "203");
  a.retrieveCallType.put(c, 1);
  put_address(c, a.partyToRetrieve, "201");
  put_address(c, a.retrieveAddress, "299");
  a.parkPosition.put(c, 7);
}

void put_pickup_id_and_number(asn1_context& c, const h450::PickupIdAndNumber& a) {
  a.put(c);
  put_call_identifier(c, a.callPickupId);
  put_address(c, a.number, "203");
}

void put_pickrequ(asn1_context& c, const h450::PickrequArg& a) {
  a.put(c);
  put_address(c, a.picking_upNumber, "203");
  put_address(c, a.retrieveAddress, "299");
  a.parkPosition.put(c, 7);
}

void put_pickrequ_res(asn1_context& c, const h450::PickrequRes& r) {
  r.put(c);
  put_call_identifier(c, r.callPickupId);
}

void put_pick_exe(asn1_context& c, const h450::PickExeArg& a) {
  a.put(c);
  put_call_identifier(c, a.callPickupId);
  put_address(c, a.picking_upNumber, "203");
  put_address(c, a.partyToRetrieve, "201");
}

void put_cp_notify(asn1_context& c, const h450::CpNotifyArg& a) {
  a.put(c);
  put_address(c, a.picking_upNumber, "203");
}

// For types whose only content here is the extension list: the hold argument and the group
// indication, pickup and pickExe results.
void put_extension_only(asn1_context& c, const h450::ExtensionOnly& a) {
  a.put(c);
  put_extension_list(c, a.extensionArgs);
}

void put_call_waiting(asn1_context& c, const h450::CallWaitingArg& a) {
  a.put(c);
  a.nbOfAddWaitingCalls.put(c, 2);
}

void put_mwi_activate(asn1_context& c, const h450::MwiActivateArg& a) {
  a.put(c);
  put_address(c, a.servedUserNr, "201");
  a.basicService.put(c, 1);
  // This argument takes the numeric string alternative and put_mwi_deactivate the integer one, so
  // the two together cover both forms of msgCentreId.
  a.msgCentreId.put(c, h450::MsgCentreId::NUMERIC_STRING);
  put_text(c, a.msgCentreId.numericString, "5000");
  a.nbOfMessages.put(c, 3);
  put_address(c, a.originatingNr, "202");
  put_text(c, a.timestamp, "20261218035500");
  a.priority.put(c, 5);
}

// Also fills mwiInterrogateArg, so that message carries callbackReq too.
void put_mwi_deactivate(asn1_context& c, const h450::MwiDeactivateArg& a) {
  a.put(c);
  put_address(c, a.servedUserNr, "201");
  a.basicService.put(c, 1);
  a.msgCentreId.put(c, h450::MsgCentreId::INTEGER);
  a.msgCentreId.integer.put(c, 7);
  a.callbackReq.put(c, true);
}

void put_mwi_interrogate_res(asn1_context& c, const h450::MwiInterrogateRes& list) {
  put_list(c, list, 2, [&](uint32_t i) {
    list.seq.put(c);
    list.seq.basicService.put(c, 1);
    // Gives 4 messages in the first element and 5 in the second, which lets a decoder that mixes
    // up the elements be noticed.
    list.seq.nbOfMessages.put(c, 4 + i);
    put_address(c, list.seq.originatingNr, "202");
  });
}

void put_name_identification(asn1_context& c, const h450::NameIdentificationArg& a) {
  a.put(c);
  // Two choices are nested here, and each is put before anything beneath it: first the
  // presentation, then the form of the name, then the text with its explicit length of 5.
  a.name.put(c, h450::Name::PRESENTATION_ALLOWED);
  a.name.namePresentationAllowed.put(c, h450::NamePresentation::SIMPLE_NAME);
  a.name.namePresentationAllowed.simpleName.put(c, "Alice", 5);
}

void put_cc_request(asn1_context& c, const h450::CcRequestArg& a) {
  a.put(c);
  put_address(c, a.numberA, "201");
  put_address(c, a.numberB, "202");
  a.service.put(c, 1);
  a.can_retain_service.put(c, true);
}

void put_cc_request_res(asn1_context& c, const h450::CcRequestRes& r) {
  r.put(c);
  r.retain_service.put(c, true);
}

void put_cc_short(asn1_context& c, const h450::CcShortArg& a) {
  a.put(c);
  put_call_identifier(c, a.ccIdentifier);
}

// Takes the long alternative; the short structure is built separately, by put_cc_short for
// ccShortArg.
void put_cc_arg(asn1_context& c, const h450::CcArg& a) {
  a.put(c, h450::CcArg::LONG_ARG);
  a.longAtg.put(c);
  put_address(c, a.longAtg.numberA, "201");
  a.longAtg.service.put(c, 1);
}

// The filler of each type of the operation table.
using filler = std::function<void(asn1_context&)>;

// Maps each type descriptor, by address, to a closure that fills it. Types that share a structure
// still need a row each, because the lookup compares pointers, not layouts: ctInitiateArg and
// ctIdentifyRes both use put_ct_initiate but have different keys.
std::map<const asn1_type*, filler> fillers() {
  const h450::Types& t = d().types;
  // Pairs a put function with its descriptor. The closure keeps a reference to the descriptor, not
  // a copy, so the descriptors must outlive the map; the address it fills through is the same one
  // used as key.
  auto of = [](auto put, const auto& type) {
    return std::pair<const asn1_type* const, filler>(
        &type, [put, &type](asn1_context& c) { put(c, type); });
  };
  return {
      of(put_extension, t.dummy),
      of(put_ct_initiate, t.ctInitiateArg),
      of(put_ct_setup, t.ctSetupArg),
      of(put_ct_initiate, t.ctIdentifyRes),
      of(put_ct_complete, t.ctCompleteArg),
      of(put_activate_diversion, t.activateDiversionQ),
      of(put_diversion_query, t.deactivateDiversionQ),
      of(put_diversion_query, t.interrogateDiversionQ),
      of(put_int_result_list, t.intResultList),
      of(put_check_restriction, t.checkRestrictionArgs),
      of(put_call_rerouting, t.callReroutingArgs),
      of(put_diverting_leg1, t.divertingLegInformation1),
      of(put_diverting_leg2, t.divertingLegInformation2),
      of(put_diverting_leg3, t.divertingLegInformation3),
      of(put_diverting_leg1, t.divertingLegInformation4),
      of(put_extension_only, t.holdArgs),
      of(put_cp_request, t.cpRequestArg),
      of(put_cp_request_res, t.cpRequestRes),
      of(put_cp_request, t.cpSetupArg),
      of(put_cp_request_res, t.cpSetupRes),
      of(put_group_indication_on, t.groupIndicationOnArg),
      of(put_pickup_id_and_number, t.groupIndicationOffArg),
      of(put_pickrequ, t.pickuprequArg),
      of(put_pickrequ_res, t.pickuprequRes),
      of(put_pickup_id_and_number, t.pickupArg),
      of(put_pick_exe, t.pickExeArg),
      of(put_cp_notify, t.cpNotifyArg),
      of(put_cp_notify, t.cpickupNotifyArg),
      of(put_extension_only, t.groupIndicationOnRes),
      of(put_extension_only, t.groupIndicationOffRes),
      of(put_extension_only, t.pickupRes),
      of(put_extension_only, t.pickExeRes),
      of(put_call_waiting, t.callWaitingArg),
      of(put_mwi_activate, t.mwiActivateArg),
      of(put_mwi_deactivate, t.mwiDeactivateArg),
      of(put_mwi_deactivate, t.mwiInterrogateArg),
      of(put_mwi_interrogate_res, t.mwiInterrogateRes),
      of(put_extension_list, t.mwiDummyRes),
      of(put_name_identification, t.nameIdentificationArg),
      of(put_cc_request, t.ccRequestArg),
      of(put_cc_request_res, t.ccRequestRes),
      of(put_cc_arg, t.ccArg),
      of(put_cc_short, t.ccShortArg),
  };
}

// The loss is a parameter so that the receive and transmit halves of one message can differ; the
// remaining values are the same in both.
void put_media_info(asn1_context& c, const h450::MediaInfo& m, uint32_t loss) {
  m.put(c);
  m.coder.put(c, 8);
  m.packet.put(c, 20);
  m.sc.put(c, true);
  m.cn.put(c, false);
  m.rtpRoundTripAverage.put(c, 40);
  m.rtpRoundTripMaximum.put(c, 300);
  m.rtpJitterAverage.put(c, 0);
  // All four octets differ, so an octet order mistake would change the value.
  m.rtpJitterMaximum.put(c, 0x12345678);
  m.rtpPacketLoss.put(c, loss);
}

}  // namespace

// Runs the elements in order as the rosApdus list of one APDU and encodes it. The context works on
// the two local buffers, so encoding has to finish before they go out of scope. Each element must
// hold a callable, since calling an empty std::function throws.
bytes apdu(const std::vector<fill>& elements, int entries, int content) {
  std::vector<asn1_entry> table(static_cast<size_t>(entries));
  // content is a size in octets, rounded up to whole 64-bit words: 20 gives (20 + 7) / 8 = 3
  // words, or 24 octets, while the context is still told 20.
  std::vector<uint64_t> storage((static_cast<size_t>(content) + 7) / 8);
  asn1_context c(table.data(), entries, storage.data(), content, false);
  const h450::SupplementaryService& a = d().apdu;
  a.put(c);
  // Index 0 goes with the rosApdus alternative, which is filled next.
  a.serviceApdu.put(c, 0);
  put_list(c, a.serviceApdu.rosApdus, static_cast<uint32_t>(elements.size()),
           [&](uint32_t i) { elements[i](c); });
  return ras_fixtures::encode(&a, c);
}

int32_t decode(const bytes& wire, asn1_context& c) {
  return ras_fixtures::decode(&d().apdu, wire, c);
}

namespace {

// An invoke whose opcode `put_code` puts.
fill invoke_of(uint32_t invoke_id, const fill& put_code, const fill& value) {
  // Captures by value because the closure runs later, inside apdu, when the arguments of this call
  // may be gone.
  return [=](asn1_context& c) {
    const h450::Invoke& i = d().ros.invoke;
    d().ros.put(c, h450::Ros::INVOKE);
    i.put(c);
    i.invokeId.put(c, invoke_id);
    put_code(c);
    // With an empty value the invoke ends after its opcode and h450Argument is not put at all.
    if (!value) return;
    d().h450Argument.put(c);
    value(c);
  };
}

}  // namespace

fill invoke(uint32_t invoke_id, uint32_t code, const fill& value) {
  return invoke_of(invoke_id, [code](asn1_context& c) {
    d().ros.invoke.opcode.put(c, h450::Code::LOCAL);
    d().ros.invoke.opcode.local.put(c, code);
  }, value);
}

// Only the pointer is captured, not the octets behind it, so code must stay valid until apdu has
// run the closure.
fill invoke_global(uint32_t invoke_id, const uint8_t* code, const fill& value) {
  return invoke_of(invoke_id, [code](asn1_context& c) {
    d().ros.invoke.opcode.put(c, h450::Code::GLOBAL);
    d().ros.invoke.opcode.global.put(c, code);
  }, value);
}

fill return_result(uint32_t invoke_id, uint32_t code, const fill& value) {
  return [=](asn1_context& c) {
    const h450::ReturnResult& r = d().ros.result;
    d().ros.put(c, h450::Ros::RETURN_RESULT);
    r.put(c);
    r.invokeId.put(c, invoke_id);
    // The opcode sits inside the result part, so an empty value drops both: the message then
    // carries just the invoke id, and code goes unused.
    if (!value) return;
    r.result.put(c);
    r.result.opcode.put(c, h450::Code::LOCAL);
    r.result.opcode.local.put(c, code);
    d().h450Result.put(c);
    value(c);
  };
}

void put_list(asn1_context& c, const asn1_sequence_of& list, uint32_t n,
              const std::function<void(uint32_t)>& element) {
  // The qualified name matters: plain put_list would find this function again and recurse.
  ras_fixtures::put_list(c, list, n, [&](uint32_t i) {
    // enter switches the context to the element and returns the mask that was in force outside it.
    // Restoring that mask after the element lets the next round start from the same state, and
    // keeps a nested list, such as the address list inside an IntResult, from leaving its own mask
    // behind for the fields that follow.
    const uint32_t outer = list.enter(c);
    element(i);
    c.set_mask(outer);
  });
}

// The address always holds one alias, the given number, so the list count is 1.
void put_address(asn1_context& c, const h450::EndpointAddress& a, const char* e164) {
  a.put(c);
  put_list(c, a.destinationAddress, 1,
           [&](uint32_t) { ras_fixtures::put_e164(c, a.destinationAddress.element, e164); });
}

void put_value(asn1_context& c, const asn1_type* type) {
  // Built once, on the first call, and only read afterwards.
  static const std::map<const asn1_type*, filler> table = fillers();
  const auto it = table.find(type);
  // A type with no row puts nothing and reports nothing, so an operation with a new argument or
  // result type also needs an entry in fillers().
  if (it != table.end()) it->second(c);
}

// Calls its filler directly instead of going through the table, with invoke id 1 and local code 9.
bytes ct_initiate_invoke() {
  return apdu({invoke(1, 9, [](asn1_context& c) { put_ct_initiate(c, d().types.ctInitiateArg); })});
}

// One message per operation that has an argument, in table order. Operations that share an
// argument type each get their own message, since the opcode differs.
std::vector<message> invokes() {
  std::vector<message> out;
  uint32_t id = 1;
  for (const h450::Operation& op : d().operations()) {
    if (op.argument == nullptr) continue;
    const asn1_type* type = op.argument;
    // The id advances only for messages that are built: if the second operation has no argument,
    // the first and third get ids 1 and 2.
    out.push_back({type->name, op.code,
                   apdu({invoke(id++, op.code, [type](asn1_context& c) { put_value(c, type); })})});
  }
  return out;
}

std::vector<message> results() {
  std::vector<message> out;
  std::set<const asn1_type*> seen;
  uint32_t id = 200;
  for (const h450::Operation& op : d().operations()) {
    // The null test comes first so that null never enters the set. A result type is built once,
    // under the opcode of the first operation that uses it; later operations with the same type
    // are skipped and use up no id.
    if (op.result == nullptr || !seen.insert(op.result).second) continue;
    const asn1_type* type = op.result;
    out.push_back({type->name, op.code,
                   apdu({return_result(id++, op.code,
                                       [type](asn1_context& c) { put_value(c, type); })})});
  }
  return out;
}

std::vector<message> private_invokes() {
  const h450::Descriptors& t = d();
  const fill media = [](asn1_context& c) {
    const h450::MediaInfoArgs& a = d().mediaInfoArgs;
    a.put(c);
    // The two losses differ in size: 3 fits in one octet, while 0x01000000 needs four, the lower
    // three of them zero.
    put_media_info(c, a.primaryReceive, 3);
    put_media_info(c, a.primaryTransmit, 0x01000000);
  };
  const fill remote = [](asn1_context& c) {
    d().remoteControlArgs.put(c);
    d().remoteControlArgs.control.put(c, 1);
  };
  // These operations are identified by global codes, so the numeric code of each message is set to
  // 0. The code octets belong to the descriptors, and apdu runs the closures before this statement
  // ends.
  return {
      {t.mediaInfoArgs.name, 0, apdu({invoke_global(1, t.mediaInfoCode.bytes, media)})},
      {t.remoteControlArgs.name, 0, apdu({invoke_global(2, t.remoteControlCode.bytes, remote)})},
  };
}

}  // namespace h450_fixtures
