# The sample library, shared by the CT-e/SINTEGRA tests and benchmarks;
# included from both so either can be built without the other.
if(NOT TARGET kalvix_cte_samples)
  add_library(kalvix_cte_samples STATIC ${PROJECT_SOURCE_DIR}/bench/cte/CteSamples.cpp)
  target_include_directories(kalvix_cte_samples PUBLIC ${PROJECT_SOURCE_DIR})
endif()
