<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="vi_VN">
<context>
    <name>Nuvexa</name>
    <message><source>Connection error</source><translation>Lỗi kết nối</translation></message>
    <message><source>Server error</source><translation>Lỗi máy chủ</translation></message>
    <message><source>Success</source><translation>Thành công</translation></message>
    <message><source>Something went wrong. Please try again.</source><translation>Đã xảy ra lỗi. Vui lòng thử lại.</translation></message>
    <message><source>Favorite File</source><translation>Tệp yêu thích</translation></message>
    <message><source>Following Folder</source><translation>Thư mục theo dõi</translation></message>
    <message><source>Top 15 Hot Folder</source><translation>Top 15 thư mục nổi bật</translation></message>
    <message><source>Name</source><translation>Tên</translation></message>
    <message><source>Size</source><translation>Kích thước</translation></message>
    <message><source>Update</source><translation>Cập nhật</translation></message>
    <message><source>Amount</source><translation>Số tệp</translation></message>
    <message><source>Follower</source><translation>Người theo dõi</translation></message>
    <message><source>Action</source><translation>Thao tác</translation></message>
    <message><source>Follow</source><translation>Theo dõi</translation></message>
    <message><source>Unfollow</source><translation>Bỏ theo dõi</translation></message>
    <message><source>Download</source><translation>Tải xuống</translation></message>
    <message><source>Copy link code</source><translation>Sao chép mã liên kết</translation></message>
    <message><source>Add to favorite</source><translation>Thêm vào yêu thích</translation></message>
    <message><source>Remove from favorite</source><translation>Xóa khỏi yêu thích</translation></message>
    <message><source>Back</source><translation>Quay lại</translation></message>
    <message><source>Reload</source><translation>Tải lại</translation></message>
    <message><source>Message</source><translation>Thông báo</translation></message>
    <message><source>OK</source><translation>OK</translation></message>
    <message><source>Total: %1</source><translation>Tổng: %1</translation></message>
    <message><source>Select: %1 / 10</source><translation>Đã chọn: %1 / 10</translation></message>
</context>
</TS>
