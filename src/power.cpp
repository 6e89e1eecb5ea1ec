// placeholder: power module, being written
