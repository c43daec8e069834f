#include "local_services.h"

bool LocalServices::Start(const ServiceSettings& settings, std::string* error) {
  if (settings.deliveries != nullptr)
    sink_.reset(new services::FileDeliverySink(settings.deliveries));
  manager_.reset(new services::SvcMgrNode);
  serial_.reset(new services::SerialBaseNode(sink_.get()));
  if (!manager_->Registered() || !serial_->Registered()) {
    *error = "cannot register the stand-in services SvcMgr and SerialBase on the queue";
    return false;
  }
  manager_->RefuseEverything(settings.svcMgrRefuses);
  if (settings.serialBaseFails) serial_->FailEveryRequest(services::SerialOutOfService);
  serial_->SwallowRequests(settings.noReply);
  if (!settings.connection.empty()) serial_->AddConnection(settings.connection);
  return true;
}
