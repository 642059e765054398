// SPDX-License-Identifier: MIT
#include "tests/support/OfficeDesk.h"

#include <filesystem>
#include <optional>
#include <random>

#include "chamber/store/Database.h"
#include "chamber/office/IssuedNumber.h"
#include "chamber/office/Office.h"
#include "chamber/office/Signing.h"
#include "chamber/store/Store.h"

namespace testsupport {

namespace {

// Runs the chamber's office logic over its own database connection, opened from the server's URI,
// so no staff request passes through HTTP. The constructor makes two signing keys in a scratch
// directory, registers the first and adds an officer. Every later action goes through Impl::act,
// under that officer and with that key. Issue, sendBack and reject first take a certificate that
// is still submitted, while take and revoke act directly.
constexpr const char* kPrefix = "TCCI";
constexpr const char* kTimeZone = "Asia/Hebron";

std::filesystem::path freshDirectory() {
  std::random_device random;
  auto dir = std::filesystem::temp_directory_path() / ("origin-office-desk-" + std::to_string(random()));
  std::filesystem::create_directories(dir);
  return dir;
}

// Also false when no row has this id or STATUS holds no 32-bit integer; the caller then skips the
// take and goes straight to its own action.
bool submitted(chamber::Database& db, int karvenId) {
  const auto rows = db.query("SELECT STATUS FROM CERTIFICATE WHERE KARVENID = ?", {karvenId},
                             {platform::data::FieldType::Integer});
  return !rows.empty() && std::get_if<std::int32_t>(&rows.front()[0]) &&
         std::get<std::int32_t>(rows.front()[0]) ==
             static_cast<std::int32_t>(chamber::CertificateState::Submitted);
}

}  // namespace

struct OfficeDesk::Impl {
  std::filesystem::path dir = freshDirectory();
  std::unique_ptr<chamber::Database> db;
  // Empty until the constructor has made the key files, since a key needs dir first; act
  // dereferences this one without a check.
  std::optional<chamber::SigningKey> key;
  std::optional<chamber::SigningKey> otherKey;
  chamber::IssuedNumbering numbering{kPrefix, kTimeZone};
  std::int32_t officer = 0;

  chamber::AuditContext by() const {
    return {{chamber::Role::Officer, officer}, "127.0.0.1", chamber::utcNow()};
  }

  // The setup only points at the numbering and the key; both live in Impl, so they outlast the
  // call.
  chamber::Decision act(int karvenId, chamber::Action action, const std::string& reason = {}) {
    const chamber::IssueSetup setup{&numbering, &*key};
    return chamber::Office(*db).act(karvenId, action, reason, by(), setup);
  }

  // Lets a test call take itself and then issue: the second take is left out because the
  // certificate is no longer submitted.
  void takeIfSubmitted(int karvenId) {
    if (submitted(*db, karvenId)) act(karvenId, chamber::Action::Take);
  }
};

OfficeDesk::OfficeDesk(const ServerProcess& server) : impl_(std::make_unique<Impl>()) {
  impl_->db = chamber::openDatabase(server.dbUri());
  impl_->key.emplace(chamber::SigningKey::create((impl_->dir / "office.key").string()));
  // Never registered in the store, unlike the office key.
  impl_->otherKey.emplace(chamber::SigningKey::create((impl_->dir / "other.key").string()));
  chamber::Office office(*impl_->db);
  office.registerKey(*impl_->key, chamber::utcNow());
  // The desk's officer does not exist yet, so adding the staff row is recorded under an admin with
  // id 0.
  const chamber::AuditContext setup{{chamber::Role::Admin, 0}, "local", chamber::utcNow()};
  std::random_device random;
  impl_->officer =
      office.addStaff({0, "desk" + std::to_string(random()), "Desk Officer", "hash", false, true}, setup);
}

OfficeDesk::~OfficeDesk() {
  impl_->db.reset();
  std::error_code ignored;
  // The error_code overload reports a failed removal instead of throwing, which would end the test
  // program from a destructor.
  std::filesystem::remove_all(impl_->dir, ignored);
}

void OfficeDesk::take(int karvenId) {
  impl_->act(karvenId, chamber::Action::Take);
}

IssuedCertificate OfficeDesk::issue(int karvenId) {
  impl_->takeIfSubmitted(karvenId);
  const auto decision = impl_->act(karvenId, chamber::Action::Issue);
  return {decision.issuedNumber, decision.verificationCode};
}

void OfficeDesk::sendBack(int karvenId, const std::string& reason) {
  impl_->takeIfSubmitted(karvenId);
  impl_->act(karvenId, chamber::Action::Return, reason);
}

void OfficeDesk::reject(int karvenId, const std::string& reason) {
  impl_->takeIfSubmitted(karvenId);
  impl_->act(karvenId, chamber::Action::Reject, reason);
}

void OfficeDesk::revoke(int karvenId, const std::string& reason) {
  impl_->act(karvenId, chamber::Action::Revoke, reason);
}

std::string OfficeDesk::publicKey() const {
  return impl_->key->publicKey();
}

std::string OfficeDesk::otherPublicKey() const {
  return impl_->otherKey->publicKey();
}

std::string OfficeDesk::sign(const std::string& text) const {
  return impl_->key->sign(text);
}

std::string OfficeDesk::signWithOtherKey(const std::string& text) const {
  return impl_->otherKey->sign(text);
}

}  // namespace testsupport
