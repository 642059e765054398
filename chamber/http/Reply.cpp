// SPDX-License-Identifier: MIT
#include "chamber/http/Reply.h"

#include "chamber/store/Database.h"

namespace chamber {

Status statusOf(Refusal refusal) {
  switch (refusal) {
    case Refusal::BadInput:
      return Status::BadRequest;
    case Refusal::NotAllowed:
      return Status::Forbidden;
    case Refusal::NotFound:
      return Status::NotFound;
    case Refusal::Conflict:
      return Status::Conflict;
    case Refusal::Unprocessable:
      return Status::UnprocessableContent;
  }
  return Status::ServerError;
}

Outcome attempt(const std::function<void()>& work) {
  try {
    work();
    return {};
  } catch (const RequestError& e) {
    return {e.status(), e.what(), {}};
  } catch (const DomainError& e) {
    return {statusOf(e.refusal()), e.what(), {}};
  } catch (const DatabaseError& e) {
    return {Status::ServerError, "The server's database failed", std::string("database: ") + e.what()};
  } catch (const std::exception& e) {
    return {Status::ServerError, "The server failed to answer", e.what()};
  }
}

}  // namespace chamber
