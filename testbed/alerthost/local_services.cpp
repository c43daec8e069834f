#include "local_services.h"

#include "file_delivery_sink.h"
#include "serial_line_sink.h"

bool LocalServices::Start(const ServiceSettings& settings, std::string* error) {
  if (settings.connections != nullptr) {
    sink_.reset(new services::SerialLineSink(*settings.connections, settings.deliveries));
  } else if (settings.deliveries != nullptr) {
    sink_.reset(new services::FileDeliverySink(settings.deliveries));
  }
  manager_.reset(new services::SvcMgrNode);
  serial_.reset(new services::SerialBaseNode(sink_.get()));
  if (!manager_->Registered() || !serial_->Registered()) {
    *error = "cannot register the stand-in services SvcMgr and SerialBase on the queue";
    return false;
  }
  manager_->RefuseEverything(settings.svcMgrRefuses);
  if (settings.serialBaseFails) serial_->FailEveryRequest(services::SerialOutOfService);
  serial_->SwallowRequests(settings.noReply);
  if (settings.connections != nullptr) {
    services::AddConnections(*settings.connections, serial_.get());
  } else if (!settings.connection.empty()) {
    serial_->AddConnection(settings.connection);
  }
  return true;
}
