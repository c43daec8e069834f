// LocalServices: the stand-in services "SvcMgr" and "SerialBase" running inside alerthost, on
// the same stand-in queue that the module binds, for as long as the object lives. SerialBase
// either knows one connection and prints each alert it delivers on a stream (or, without one,
// only counts them), or, given a connections file, knows the connections of that file and
// sends each alert down the serial line of its connection.
#ifndef KVSERIAL_TESTBED_ALERTHOST_LOCAL_SERVICES_H
#define KVSERIAL_TESTBED_ALERTHOST_LOCAL_SERVICES_H

#include <stdio.h>

#include <atomic>
#include <memory>
#include <string>

#include "connection_table.h"
#include "delivery_sink.h"
#include "exchange_record.h"
#include "queue_control.h"
#include "serial_base_node.h"
#include "svc_mgr_node.h"

struct ServiceSettings {
  std::string connection;      // the connection SerialBase knows; none when empty
  FILE* deliveries = nullptr;  // where SerialBase prints its alerts; null: counted only
  // With a table, SerialBase knows its connections instead of `connection` and delivers each
  // alert on a serial line; `deliveries` then gets each delivery's note. Not owned: it must
  // outlive the services.
  const ConnectionTable* connections = nullptr;
  bool svcMgrRefuses = false;
  bool serialBaseFails = false;  // with services::SerialOutOfService
  bool noReply = false;
  // Where the services write down each request and their answer to it; null: nowhere. Not
  // owned: it must outlive the services.
  ExchangeRecord* exchanges = nullptr;
};

class LocalServices {
 public:
  enum class Refusal { None, NameTaken, NotRegistered };

  // Registers nothing at all when the queue already has a node of either name (`queue` asks
  // SvcNodeExists), so that alerthost never stands in for services that are there. Otherwise
  // None, or NotRegistered when a node cannot be registered; *error says why.
  Refusal Start(const ServiceSettings& settings, const QueueControl& queue, std::string* error);

  const services::SvcMgrNode& Manager() const { return *manager_; }
  const services::SerialBaseNode& Serial() const { return *serial_; }
  // Requests SvcMgr answered with a non-zero code.
  DWORD ManagerRefused() const { return managerRefused_; }

 private:
  std::unique_ptr<services::DeliverySink> sink_;
  // The nodes go before the sink that SerialBase delivers to.
  std::unique_ptr<services::SvcMgrNode> manager_;
  std::unique_ptr<services::SerialBaseNode> serial_;
  std::atomic<DWORD> managerRefused_{0};
};

#endif  // KVSERIAL_TESTBED_ALERTHOST_LOCAL_SERVICES_H
