// Loads a module library by path and finds its export "main".
#pragma once

#include <memory>
#include <string>

#include "se_protocol.h"

namespace levelhawk_host {

class ModuleLibrary {
 public:
  // Null on failure, with the reason in *error.
  static std::unique_ptr<ModuleLibrary> Load(const std::string& path, std::string* error);
  ~ModuleLibrary();

  ModuleLibrary(const ModuleLibrary&) = delete;
  ModuleLibrary& operator=(const ModuleLibrary&) = delete;

  ModuleMainFunction Main() const { return m_main; }
  // Another exported symbol's address, or null when there is none.
  void* Symbol(const std::string& name) const;
  const std::string& Path() const { return m_path; }

 private:
  ModuleLibrary(void* handle, ModuleMainFunction main, std::string path)
      : m_handle(handle), m_main(main), m_path(std::move(path)) {}
  void* m_handle;
  ModuleMainFunction m_main;
  std::string m_path;
};

}  // namespace levelhawk_host
