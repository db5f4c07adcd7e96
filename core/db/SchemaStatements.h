#pragma once
// The DDL of the database file, generated from schema/ at build time:
// every CREATE TABLE, then every CREATE INDEX, each without its ';'.

#include <string>
#include <vector>

namespace kalvix::schema {

const std::vector<std::string>& statements();

}  // namespace kalvix::schema
