// The journal schema and the definitions' resources are the data view tests' fixtures, shared here.
#include "tests/dataview/fixtures.cpp"
