// placeholder: datafile module, being written
