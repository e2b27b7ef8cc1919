/*
 * Gives code that knows only ServiceBrowserFactory its Avahi browsers, a new and not yet started
 * one per call.
 */
#pragma once

#include <memory>
#include <string>

#include "platform/mdns/avahi_browser.h"
#include "platform/mdns/service_browser.h"

namespace orva::mdns {

class AvahiBrowserFactory final : public ServiceBrowserFactory {
 public:
  ServiceBrowserRef makeBrowser(const std::string& type) override {
    return std::make_shared<AvahiBrowser>(type);
  }
};

}  // namespace orva::mdns
